/*
 * Turns a SoundFont 2 file into plain records, cuts that model down to selected presets, and
 * writes it back as a RIFF file. Reading resolves the file's index tables, so each preset and
 * instrument in the model owns its zones directly, and writing rebuilds those tables from the
 * order of the vectors. Between the two, instruments and samples are still named by number, held
 * in the last generator of a zone. The subset step therefore has to renumber them whenever it
 * drops or moves an entry. Damaged input is reported by throwing std::runtime_error.
 */
#include "sf2.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace qz::packer {
namespace {

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int.
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A name may fill all 20 bytes with no terminating zero, so the scan stops at 20.
std::string fixed_name(const std::uint8_t* p) {
  std::size_t n = 0;
  while (n < 20 && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

struct Chunk {
  std::string id;
  std::span<const std::uint8_t> data;
};

// Splits a list body into views of the given bytes; nothing is copied, so the result must not
// outlive them. A tail of fewer than 8 bytes cannot hold a chunk header and is ignored.
std::vector<Chunk> chunks(std::span<const std::uint8_t> bytes) {
  std::vector<Chunk> out;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    const std::size_t size = u32(bytes.data() + at + 4);
    // The loop condition keeps at + 8 within the data, so this subtraction cannot wrap, whereas
    // adding an untrusted size to at might.
    if (size > bytes.size() - at - 8) throw std::runtime_error("chunk runs past its list");
    out.push_back({std::string(reinterpret_cast<const char*>(bytes.data() + at), 4), bytes.subspan(at + 8, size)});
    // Chunks start on even offsets, and the pad byte is not counted in the size: a chunk of 5
    // bytes at offset 0 puts the next one at 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return out;
}

template <class T>
std::vector<T> records(std::span<const std::uint8_t> data, std::size_t size, T (*read)(const std::uint8_t*)) {
  if (data.size() % size != 0) throw std::runtime_error("record chunk has a partial record");
  std::vector<T> out;
  for (std::size_t at = 0; at < data.size(); at += size) out.push_back(read(data.data() + at));
  return out;
}

struct Bag {
  std::uint16_t gen, mod;
};

Bag read_bag(const std::uint8_t* p) { return {u16(p), u16(p + 2)}; }
Generator read_gen(const std::uint8_t* p) { return {u16(p), u16(p + 2)}; }
Modulator read_mod(const std::uint8_t* p) {
  return {u16(p), u16(p + 2), static_cast<std::int16_t>(u16(p + 4)), u16(p + 6), u16(p + 8)};
}

// Zone b owns the generators from its bag's index up to that of the next bag. With generator
// indices 0, 2, 5, zone 0 gets generators 0 and 1, and zone 1 gets 2 to 4. The bag at last is read
// as an end marker, so it must exist too.
std::vector<Zone> zones(const std::vector<Bag>& bags, std::size_t first, std::size_t last,
                        const std::vector<Generator>& gens, const std::vector<Modulator>& mods) {
  std::vector<Zone> out;
  if (last >= bags.size() || first > last) throw std::runtime_error("zone index out of range");
  for (std::size_t b = first; b < last; ++b) {
    const Bag lo = bags[b], hi = bags[b + 1];
    if (hi.gen < lo.gen || hi.gen > gens.size() || hi.mod < lo.mod || hi.mod > mods.size()) {
      throw std::runtime_error("generator index out of range");
    }
    Zone z;
    z.generators.assign(gens.begin() + lo.gen, gens.begin() + hi.gen);
    z.modulators.assign(mods.begin() + lo.mod, mods.begin() + hi.mod);
    out.push_back(std::move(z));
  }
  return out;
}

class Writer {
 public:
  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
  // Cuts the name to 19 characters and fills up with zeros, so the 20-byte field always ends in a
  // zero.
  void name(const std::string& n) {
    for (std::size_t i = 0; i < 20; ++i) u8(i < n.size() && i < 19 ? static_cast<std::uint8_t>(n[i]) : 0);
  }
  void raw(std::span<const std::uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
  // The size field holds the unpadded length, and the pad byte follows outside it, matching what
  // chunks() skips.
  void chunk(const char* id, const std::vector<std::uint8_t>& data) {
    tag(id);
    u32(static_cast<std::uint32_t>(data.size()));
    raw(data);
    if (data.size() & 1) u8(0);
  }
  // The four-letter type counts as part of the list's data, so it is joined to the body before the
  // size is taken.
  void list(const char* type, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> data(type, type + 4);
    data.insert(data.end(), body.begin(), body.end());
    chunk("LIST", data);
  }
  std::vector<std::uint8_t> bytes;
};

void write_mod(Writer& w, const Modulator& m) {
  w.u16(m.src);
  w.u16(m.dest);
  w.u16(static_cast<std::uint16_t>(m.amount));
  w.u16(m.amount_src);
  w.u16(m.transform);
}

// Writes the bag, modulator and generator chunks of a list of zone lists;
// returns the first bag index of each owner.
std::vector<std::uint16_t> write_zones(Writer& pdta, const char* bag_id, const char* mod_id, const char* gen_id,
                                       const std::vector<const std::vector<Zone>*>& owners) {
  Writer bag, mod, gen;
  std::vector<std::uint16_t> first_bag;
  std::size_t bags = 0, mods = 0, gens = 0;
  for (const auto* owner : owners) {
    // The narrowing casts in this loop may wrap for an oversized bank, but the check after it
    // throws before any of these bytes reach pdta.
    first_bag.push_back(static_cast<std::uint16_t>(bags));
    for (const Zone& z : *owner) {
      bag.u16(static_cast<std::uint16_t>(gens));
      bag.u16(static_cast<std::uint16_t>(mods));
      ++bags;
      for (const Modulator& m : z.modulators) write_mod(mod, m), ++mods;
      for (const Generator& g : z.generators) gen.u16(g.oper), gen.u16(g.amount), ++gens;
    }
  }
  if (bags > 0xffff || gens > 0xffff || mods > 0xffff) throw std::runtime_error("too many zones");
  // One extra entry for the terminal header record, which tells a reader where the last owner's
  // zones end. One owner with two zones of 3 and 2 generators returns {0, 2}, and its bags hold
  // generator indices 0, 3 and 5.
  first_bag.push_back(static_cast<std::uint16_t>(bags));
  bag.u16(static_cast<std::uint16_t>(gens));
  bag.u16(static_cast<std::uint16_t>(mods));
  write_mod(mod, Modulator{});
  gen.u16(0);
  gen.u16(0);
  pdta.chunk(bag_id, bag.bytes);
  pdta.chunk(mod_id, mod.bytes);
  pdta.chunk(gen_id, gen.bytes);
  return first_bag;
}

// A zone that names an instrument or sample does so in its last generator. Anything else, an empty
// zone included, counts as global and has no number to remap.
bool is_global(const Zone& z, std::uint16_t terminal) {
  return z.generators.empty() || z.generators.back().oper != terminal;
}

std::int16_t as_signed(std::uint16_t v) { return static_cast<std::int16_t>(v); }

// Adds to the value in effect for the zone. A local generator overrides the global one instead of
// adding to it, so an inherited value has to be included in the new local one: a global 10 with
// offset 5 gives a local 15. Without either, the sum starts from 0. The zone must not be empty, as
// the insertion point is just before its last generator.
void add_offset(Zone& zone, const Zone* global, std::uint16_t oper, std::int16_t offset) {
  if (offset == 0) return;
  auto find = [&](auto& z) {
    return std::find_if(z.generators.begin(), z.generators.end(), [&](const Generator& g) { return g.oper == oper; });
  };
  int base = 0;
  auto local = find(zone);
  if (local != zone.generators.end()) {
    base = as_signed(local->amount);
  } else if (global != nullptr && find(*global) != global->generators.end()) {
    base = as_signed(find(*global)->amount);
  }
  // The sum is made in int and clamped, then stored as the 16-bit pattern: -5 becomes 0xfffb,
  // which as_signed turns back into -5.
  const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(base + offset, -32768, 32767)));
  if (local != zone.generators.end()) {
    local->amount = value;
  } else {
    // Before the instrument generator, which must stay last.
    zone.generators.insert(zone.generators.end() - 1, Generator{oper, value});
  }
}

}  // namespace

// The returned font holds copies of all its data, so the caller may release the bytes afterwards.
SoundFont read_soundfont(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "sfbk", 4) != 0) {
    throw std::runtime_error("not an SF2 RIFF file");
  }
  SoundFont font;
  std::map<std::string, std::span<const std::uint8_t>> pdta;
  // A declared size larger than the file is cut to the bytes present. The 4 taken off below is the
  // "sfbk" tag, which the size includes.
  const std::size_t riff_size = std::min<std::size_t>(u32(bytes.data() + 4), bytes.size() - 8);
  for (const Chunk& list : chunks(bytes.subspan(12, riff_size - 4))) {
    if (list.id != "LIST" || list.data.size() < 4) continue;
    const std::string type(reinterpret_cast<const char*>(list.data.data()), 4);
    const auto body = list.data.subspan(4);
    if (type == "INFO") {
      font.info.assign(body.begin(), body.end());
    } else if (type == "sdta") {
      for (const Chunk& c : chunks(body)) {
        if (c.id != "smpl") continue;
        font.samples.resize(c.data.size() / 2);
        for (std::size_t i = 0; i < font.samples.size(); ++i) {
          font.samples[i] = static_cast<std::int16_t>(u16(c.data.data() + 2 * i));
        }
      }
    } else if (type == "pdta") {
      // Only collected here, because headers, bags and generators refer to each other and can be
      // resolved only once all are known.
      for (const Chunk& c : chunks(body)) pdta[c.id] = c.data;
    }
  }
  // A missing chunk yields an empty span and so an empty list; zones() then throws if a preset or
  // instrument needs it.
  const auto pbag = records<Bag>(pdta["pbag"], 4, read_bag);
  const auto ibag = records<Bag>(pdta["ibag"], 4, read_bag);
  const auto pgen = records<Generator>(pdta["pgen"], 4, read_gen);
  const auto igen = records<Generator>(pdta["igen"], 4, read_gen);
  const auto pmod = records<Modulator>(pdta["pmod"], 10, read_mod);
  const auto imod = records<Modulator>(pdta["imod"], 10, read_mod);
  const auto phdr = pdta["phdr"];
  const auto inst = pdta["inst"];
  const auto shdr = pdta["shdr"];
  // The last record of each header table is a terminal one, so even an empty table needs one
  // record. The loops below stop before it, yet read its bag index as the end of the last real
  // entry.
  if (phdr.size() % 38 != 0 || inst.size() % 22 != 0 || shdr.size() % 46 != 0 || phdr.size() < 38 || inst.size() < 22 ||
      shdr.size() < 46) {
    throw std::runtime_error("damaged preset data");
  }
  for (std::size_t i = 0; i + 1 < phdr.size() / 38; ++i) {
    const std::uint8_t* p = phdr.data() + 38 * i;
    font.presets.push_back(
        {fixed_name(p), u16(p + 20), u16(p + 22), zones(pbag, u16(p + 24), u16(p + 38 + 24), pgen, pmod)});
  }
  for (std::size_t i = 0; i + 1 < inst.size() / 22; ++i) {
    const std::uint8_t* p = inst.data() + 22 * i;
    font.instruments.push_back({fixed_name(p), zones(ibag, u16(p + 20), u16(p + 22 + 20), igen, imod)});
  }
  for (std::size_t i = 0; i + 1 < shdr.size() / 46; ++i) {
    const std::uint8_t* p = shdr.data() + 46 * i;
    font.sample_headers.push_back({fixed_name(p), u32(p + 20), u32(p + 24), u32(p + 28), u32(p + 32), u32(p + 36),
                                   p[40], static_cast<std::int8_t>(p[41]), u16(p + 42), u16(p + 44)});
  }
  return font;
}

std::vector<std::uint8_t> write_soundfont(const SoundFont& font) {
  Writer info;
  info.raw(font.info);

  Writer sdta;
  {
    Writer smpl;
    for (std::int16_t s : font.samples) smpl.u16(static_cast<std::uint16_t>(s));
    sdta.chunk("smpl", smpl.bytes);
  }

  Writer pdta;
  {
    Writer phdr;
    std::vector<const std::vector<Zone>*> owners;
    for (const Preset& p : font.presets) owners.push_back(&p.zones);
    Writer zones_out;
    // Zones go to a writer of their own because the headers need the bag indices first, while the
    // header chunk must precede the zone chunks in the file.
    const auto first = write_zones(zones_out, "pbag", "pmod", "pgen", owners);
    for (std::size_t i = 0; i < font.presets.size(); ++i) {
      const Preset& p = font.presets[i];
      phdr.name(p.name);
      phdr.u16(p.program);
      phdr.u16(p.bank);
      phdr.u16(first[i]);
      // These three header fields are not kept in Preset, so they are written as zero.
      phdr.u32(0), phdr.u32(0), phdr.u32(0);
    }
    phdr.name("EOP");
    phdr.u16(0), phdr.u16(0), phdr.u16(first.back());
    phdr.u32(0), phdr.u32(0), phdr.u32(0);
    pdta.chunk("phdr", phdr.bytes);
    pdta.raw(zones_out.bytes);
  }
  {
    Writer inst;
    std::vector<const std::vector<Zone>*> owners;
    for (const Instrument& i : font.instruments) owners.push_back(&i.zones);
    Writer zones_out;
    const auto first = write_zones(zones_out, "ibag", "imod", "igen", owners);
    for (std::size_t i = 0; i < font.instruments.size(); ++i) {
      inst.name(font.instruments[i].name);
      inst.u16(first[i]);
    }
    inst.name("EOI");
    inst.u16(first.back());
    pdta.chunk("inst", inst.bytes);
    pdta.raw(zones_out.bytes);
  }
  {
    Writer shdr;
    for (const Sample& s : font.sample_headers) {
      shdr.name(s.name);
      shdr.u32(s.start), shdr.u32(s.end), shdr.u32(s.loop_start), shdr.u32(s.loop_end);
      shdr.u32(s.rate);
      shdr.u8(s.original_pitch);
      shdr.u8(static_cast<std::uint8_t>(s.pitch_correction));
      shdr.u16(s.link), shdr.u16(s.type);
    }
    shdr.name("EOS");
    // The 20-byte name and 26 zeros make up the 46 bytes of a sample header.
    for (int i = 0; i < 26; ++i) shdr.u8(0);
    pdta.chunk("shdr", shdr.bytes);
  }

  Writer body;
  body.tag("sfbk");
  body.list("INFO", info.bytes);
  body.list("sdta", sdta.bytes);
  body.list("pdta", pdta.bytes);
  Writer riff;
  riff.chunk("RIFF", body.bytes);
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // bank would be copied.
  return std::move(riff.bytes);
}

// Works in passes whose order matters: presets pull in instruments, instruments pull in samples,
// samples pull in their partners, and only then are sample numbers rewritten and the points
// copied. New numbers follow the order of first use.
SoundFont subset(const SoundFont& source, std::span<const Selection> selections, const std::string& bank_name) {
  SoundFont out;
  {
    // Source INFO with the bank's own name.
    Writer info;
    for (const Chunk& c : chunks(source.info)) {
      if (c.id == "INAM") continue;
      info.chunk(c.id.c_str(), std::vector<std::uint8_t>(c.data.begin(), c.data.end()));
    }
    std::vector<std::uint8_t> name(bank_name.begin(), bank_name.end());
    name.push_back(0);
    // Here the pad is part of the counted data: a 16-character name takes 17 bytes with its
    // terminator and 18 with the pad.
    if (name.size() & 1) name.push_back(0);
    info.chunk("INAM", name);
    out.info = std::move(info.bytes);
  }

  std::map<std::size_t, std::uint16_t> instrument_index, sample_index;
  std::vector<std::size_t> sample_order;
  auto use_sample = [&](std::size_t old) {
    if (old >= source.sample_headers.size()) throw std::runtime_error("sample index out of range");
    if (sample_index.count(old)) return;
    sample_index[old] = static_cast<std::uint16_t>(sample_order.size());
    sample_order.push_back(old);
  };
  auto use_instrument = [&](std::size_t old) -> std::uint16_t {
    if (old >= source.instruments.size()) throw std::runtime_error("instrument index out of range");
    // Presets made from the same source share one instrument, so several takes of a sound add only
    // preset records, not sample data.
    if (auto it = instrument_index.find(old); it != instrument_index.end()) return it->second;
    const auto index = static_cast<std::uint16_t>(out.instruments.size());
    instrument_index[old] = index;
    // The copy still carries source sample numbers until the later pass replaces them.
    out.instruments.push_back(source.instruments[old]);
    return index;
  };

  for (const Selection& sel : selections) {
    const auto found = std::find_if(source.presets.begin(), source.presets.end(), [&](const Preset& p) {
      return p.bank == sel.source_bank && p.program == sel.source_program;
    });
    if (found == source.presets.end()) {
      throw std::runtime_error("source has no preset " + std::to_string(sel.source_bank) + ":" +
                               std::to_string(sel.source_program));
    }
    Preset preset = *found;
    preset.bank = sel.bank;
    preset.program = sel.program;
    const Zone* global =
        !preset.zones.empty() && is_global(preset.zones.front(), kGenInstrument) ? &preset.zones.front() : nullptr;
    const Zone global_copy = global != nullptr ? *global : Zone{};
    for (Zone& z : preset.zones) {
      // Global zones stay as they were. Adding the offset there as well would miss zones with a
      // value of their own, so each instrument zone gets it instead.
      if (is_global(z, kGenInstrument)) continue;
      z.generators.back().amount = use_instrument(z.generators.back().amount);
      add_offset(z, global ? &global_copy : nullptr, kGenFineTune, sel.fine_tune_cents);
      add_offset(z, global ? &global_copy : nullptr, kGenInitialAttenuation, sel.attenuation_cb);
    }
    out.presets.push_back(std::move(preset));
  }
  for (Instrument& inst : out.instruments) {
    for (Zone& z : inst.zones) {
      if (is_global(z, kGenSampleId)) continue;
      use_sample(z.generators.back().amount);
    }
  }
  // Stereo partners come along with the samples that name them.
  for (std::size_t i = 0; i < sample_order.size(); ++i) {
    // sample_order can grow during this loop, which is why it runs by index. Partners of partners
    // are followed too, and use_sample skips known entries, so two samples naming each other do
    // not loop forever.
    const Sample& s = source.sample_headers[sample_order[i]];
    if ((s.type & 0x0e) != 0 && s.link < source.sample_headers.size()) use_sample(s.link);
  }
  for (Instrument& inst : out.instruments) {
    for (Zone& z : inst.zones) {
      if (is_global(z, kGenSampleId)) continue;
      // Must run once per instrument: a second pass would take the new number for a source number.
      z.generators.back().amount = sample_index.at(z.generators.back().amount);
    }
  }
  // Each sample followed by the 46 zero points the format asks for.
  for (std::size_t old : sample_order) {
    Sample s = source.sample_headers[old];
    if (s.end < s.start || s.end > source.samples.size()) throw std::runtime_error("sample out of range");
    const auto start = static_cast<std::uint32_t>(out.samples.size());
    out.samples.insert(out.samples.end(), source.samples.begin() + s.start, source.samples.begin() + s.end);
    out.samples.insert(out.samples.end(), 46, 0);
    const std::uint32_t shift_end = start + (s.end - s.start);
    // Loop points are absolute positions, so they move by the same distance as the sample, and
    // must be computed before s.start is overwritten. A sample at 1000 to 3000 with its loop at
    // 1100 to 2900, placed at 2046, ends at 4046 and loops from 2146 to 3946; the next sample
    // starts at 4092.
    s.loop_start = start + (s.loop_start - s.start);
    s.loop_end = start + (s.loop_end - s.start);
    s.start = start;
    s.end = shift_end;
    if ((s.type & 0x0e) != 0 && sample_index.count(s.link)) s.link = sample_index.at(s.link);
    out.sample_headers.push_back(s);
  }
  return out;
}

}  // namespace qz::packer
