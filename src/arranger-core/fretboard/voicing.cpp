/*
 * Validates guitar voicings, assigns fingers to them and searches for the best ones that meet a
 * request. Validation turns frets into sounding pitches. The search lists the possible entries for
 * each string, walks their combinations depth first and tests each complete one. Those that pass
 * are scored from their fingering, and a bounded heap keeps the lowest scores. Search holds the
 * state shared by these steps, and a search must pass the bounds checks first because the pitch
 * arithmetic relies on them.
 */
#include "arranger-core/fretboard/voicing.hpp"
#include "base/stable_sort.hpp"

#include <algorithm>
#include <bit>

namespace qz::arranger {
namespace {

PhraseArrangementError invalid_voicing(const char* text) {
  return PhraseArrangementError{.kind = PhraseArrangementErrorKind::InvalidVoicing, .text = text};
}

// Players count from the highest string, so index 0, the lowest, is number 6 and index 5 is number
// 1.
std::uint8_t string_number(std::size_t index) { return static_cast<std::uint8_t>(kGuitarStrings - index); }

}  // namespace

// Starts with no pitch on any string and fills in those that sound, so muted strings stay empty.
// The first problem found ends the check. An open string of 64 stopped at fret 3 sounds 67.
Result<RealizedVoicing, PhraseArrangementError> FrettedVoicing::validate(const OpenPitches& open_pitches,
                                                                         const FrettedVoicing& voicing) {
  RealizedVoicing realized{.sounding = {}, .frets = voicing};
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    const unsigned open = open_pitches[s];
    // Checked before the tag is looked at, so a bad open pitch is refused even where the string is
    // muted.
    if (open > 127) return std::unexpected(invalid_voicing("An open-string pitch exceeds MIDI 127"));
    const StringFret sf = voicing.strings[s];
    switch (sf.tag) {
      case StringFret::Tag::Muted: break;
      case StringFret::Tag::Open: realized.sounding[s] = static_cast<std::uint8_t>(open); break;
      case StringFret::Tag::Fret:
        // An open string thus has one form only, and two records of the same shape cannot differ
        // by Open against fret 0.
        if (sf.fret == 0) return std::unexpected(invalid_voicing("Fret zero must be represented as Open"));
        if (sf.fret > kMaxVoicingFret) return std::unexpected(invalid_voicing("A fret exceeds the instrument range"));
        if (open + sf.fret > 127) return std::unexpected(invalid_voicing("A fretted pitch exceeds MIDI 127"));
        realized.sounding[s] = static_cast<std::uint8_t>(open + sf.fret);
        break;
    }
  }
  return realized;
}

// Frets count from the capo, which raises the open strings before the records are checked. One bad
// record refuses the whole list, and its error is returned without a partial result.
Result<std::vector<RealizedVoicing>, PhraseArrangementError> FrettedVoicing::validate_all(
    const OpenPitches& open_pitches, std::uint8_t capo, std::span<const FrettedVoicing> records) {
  OpenPitches sounding{};
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    // The cap keeps the sum inside a byte. An open pitch of 100 with capo 200 becomes 255, which
    // validate refuses; wrapped round it would be 44 and pass.
    sounding[s] = static_cast<std::uint8_t>(std::min(255, open_pitches[s] + capo));
  }
  std::vector<RealizedVoicing> realized;
  realized.reserve(records.size());
  for (const FrettedVoicing& record : records) {
    auto one = validate(sounding, record);
    if (!one) return std::unexpected(std::move(one.error()));
    realized.push_back(*one);
  }
  return realized;
}

// Tests a voicing whose pitches are already filled in. The tuning is not known here, so a pitch is
// checked for presence and range, not for whether it belongs to its fret.
Result<void, std::string> RealizedVoicing::check_ranges(const RealizedVoicing& voicing) {
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    const StringFret sf = voicing.frets.strings[s];
    const auto& pitch = voicing.sounding[s];
    // A muted string must have no pitch. A sounding one needs a pitch up to 127 and, when fretted,
    // a fret from 1 to the highest allowed.
    const bool ok = sf.tag == StringFret::Tag::Muted
                        ? !pitch.has_value()
                        : pitch.has_value() && *pitch <= 127 &&
                              (sf.tag == StringFret::Tag::Open || (sf.fret >= 1 && sf.fret <= kMaxVoicingFret));
    if (!ok) return std::unexpected(std::string("String frets and sounding pitches disagree or exceed their range"));
  }
  return {};
}

namespace fingering {

// Collects the fretted strings, looks for a barre on the lowest fret if allowed, then hands out
// fingers from low frets to high. Returns nullopt when more than four fingers are needed, and an
// empty fingering when no string is fretted.
std::optional<HandFingering> assign_fingers(const FrettedVoicing& voicing, bool allow_barre) {
  struct Fretted {
    std::uint8_t number;
    std::uint8_t fret;
  };
  std::array<Fretted, kGuitarStrings> fretted{};
  std::size_t count = 0;
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    if (voicing.strings[s].is_fretted()) fretted[count++] = {string_number(s), voicing.strings[s].fret};
  }
  HandFingering result;
  if (count == 0) return result;
  // Fret ascending, then lower-pitched string (higher number) first.
  for (std::size_t i = 1; i < count; ++i) {
    // Insertion sort: each entry moves down until its neighbour belongs before it. Equal frets put
    // the higher string number first, which the barre search and the finger order rely on.
    for (std::size_t j = i; j > 0; --j) {
      const Fretted a = fretted[j - 1];
      const Fretted b = fretted[j];
      if (a.fret < b.fret || (a.fret == b.fret && a.number > b.number)) break;
      std::swap(fretted[j - 1], fretted[j]);
    }
  }

  // String state by number 1..6.
  auto state = [&](std::uint8_t number) { return voicing.strings[kGuitarStrings - number]; };
  const std::uint8_t lowest = fretted[0].fret;
  if (allow_barre) {
    std::array<std::uint8_t, kGuitarStrings> at_lowest{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (fretted[i].fret == lowest) at_lowest[n++] = fretted[i].number;  // already descending
    }
    // Tries each pair of strings on the lowest fret as the two ends and keeps the widest. The
    // comparison is strict, so of two equally wide barres the one found first, on the
    // lower-pitched strings, stays.
    int best_width = -1;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        const std::uint8_t a = at_lowest[i];
        const std::uint8_t b = at_lowest[j];
        unsigned covered = 0;
        bool open_inside = false;
        for (std::uint8_t k = b; k <= a; ++k) {
          const StringFret sf = state(k);
          if (sf.is_fretted() && sf.fret == lowest) ++covered;
          // A finger laid across an open string would stop it, so an open string between the ends
          // rules the barre out. Muted strings and those fretted higher do not.
          if (sf.tag == StringFret::Tag::Open) open_inside = true;
        }
        const int width = a - b;
        // Frets 1 3 3 2 1 1 have strings 6, 2 and 1 on fret 1: three covered, so the barre runs
        // from 6 to 1. Two covered strings count only when far apart, as in X 2 4 4 3 2, where
        // strings 5 and 1 are four apart.
        const bool candidate = (covered >= 3 || (covered == 2 && width >= 4)) && !open_inside;
        if (candidate && width > best_width) {
          best_width = width;
          result.barre = Barre{.fret = lowest, .low_string = a, .high_string = b};
        }
      }
    }
  }
  std::uint8_t fingers = 0;
  // The barre takes finger 1, so the other strings begin with finger 2.
  if (result.barre) fingers = 1;
  for (std::size_t i = 0; i < count; ++i) {
    const Fretted f = fretted[i];
    std::uint8_t finger = 0;
    if (result.barre && f.fret == result.barre->fret && f.number >= result.barre->high_string &&
        f.number <= result.barre->low_string) {
      finger = 1;
    } else {
      // For 1 3 3 2 1 1 the barre is finger 1, string 3 gets 2, string 5 gets 3 and string 4 gets
      // 4. Without the barre the fifth fretted string would end here.
      if (fingers == 4) return std::nullopt;
      finger = ++fingers;
    }
    result.placements.push_back({f.number, f.fret, finger});
  }
  // Fingers were given out by fret; the result lists the placements from the lowest-pitched string
  // to the highest.
  base::stable_sort(result.placements,
                    [](FingerPlacement a, FingerPlacement b) { return a.string_number > b.string_number; });
  result.fingers_used = fingers;
  return result;
}

}  // namespace fingering

namespace voicing_difficulty {

// Lower scores are easier. A barre, fret 4 or a span of 4 rules out Easy at any score, and a span
// of 5 or more is Hard however low the score.
VoicingDifficulty classify(float score, bool has_barre, std::uint8_t highest_fret, std::uint8_t fret_span) {
  if (score <= 5.5f && !has_barre && highest_fret < 4 && fret_span < 4) return VoicingDifficulty::Easy;
  if (fret_span < 5 && score <= 11.5f) return VoicingDifficulty::Moderate;
  return VoicingDifficulty::Hard;
}

}  // namespace voicing_difficulty

namespace search {
namespace {

constexpr const char* kBadBounds = "Invalid physical voicing search bounds";
constexpr const char* kPinOutside = "A pinned fret lies outside the hand window";
constexpr const char* kRequiredOutside = "Required notes are outside the allowed material";
constexpr const char* kCancelled = "Voicing search cancelled";

// The IEEE total order of binary32 as a signed integer order.
std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  // For a negative value the shift gives 0x7FFFFFFF, which flips all bits but the sign, so larger
  // magnitudes order lower. Positive values stay as they are. -0 becomes -1 and so comes just
  // before +0, which is 0.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Compares by score, then string by string from the lowest. The tie-break makes the kept set
// independent of the order in which voicings are found. Equal voicings with equal scores return
// false, as the standard sort and heap functions require.
bool ordered_before(float score_a, const FrettedVoicing& a, float score_b, const FrettedVoicing& b) {
  const std::int32_t ka = total_order_key(score_a);
  const std::int32_t kb = total_order_key(score_b);
  if (ka != kb) return ka < kb;
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    const std::uint8_t x = a.strings[s].key();
    const std::uint8_t y = b.strings[s].key();
    if (x != y) return x < y;
  }
  return false;
}

// Under this order the front of a standard heap is the greatest candidate, that is, the worst one
// kept.
bool candidate_less(const VoicingCandidate& a, const VoicingCandidate& b) {
  return ordered_before(a.score, a.voicing, b.score, b.voicing);
}

// Holds one bit per pitch class. Both methods reduce their argument modulo 12, so a full MIDI
// pitch can be passed directly.
struct PitchClassSet {
  std::uint16_t bits = 0;
  void add(unsigned pc) { bits = static_cast<std::uint16_t>(bits | (1u << (pc % 12))); }
  bool has(unsigned pc) const { return (bits >> (pc % 12)) & 1u; }
};

// State of one search. It refers to the request and the cancel function without copying them, so
// both must outlive it. placed is the partial voicing that traverse fills string by string.
struct Search {
  const VoicingSearchRequest& request;
  const CancelCheck& cancel;
  std::array<std::vector<StringFret>, kGuitarStrings> material;
  PitchClassSet allowed;  // the request's own allowed list
  PitchClassSet required;
  std::array<StringFret, kGuitarStrings> placed{};
  VoicingSearchOutcome outcome;
  std::vector<VoicingCandidate> heap;
  bool cancelled = false;

  // Meant for sounding strings; a muted one would yield its open pitch. The bounds check before
  // the search keeps the sum at 127 or less.
  std::uint8_t string_realization(std::size_t s, StringFret sf) const {
    return static_cast<std::uint8_t>(request.open_pitches[s] + (sf.is_fretted() ? sf.fret : 0));
  }

  // Looks at the strings placed so far and ignores open and muted ones; lo still at 255 means none
  // is fretted. More strings can only widen the span, so a failure here rules out the whole
  // branch.
  bool span_fits(std::size_t depth) const {
    std::uint8_t lo = 255;
    std::uint8_t hi = 0;
    for (std::size_t s = 0; s <= depth; ++s) {
      if (!placed[s].is_fretted()) continue;
      lo = std::min(lo, placed[s].fret);
      hi = std::max(hi, placed[s].fret);
    }
    return lo == 255 || hi - lo <= request.max_fret_span;
  }

  // Places one string per level, lowest first. The arguments carry how many strings sound so far,
  // whether any does, and whether a muted one has followed a sounding one, so nothing has to be
  // recounted.
  void traverse(std::size_t depth, unsigned sounding, bool has_sounded, bool muted_after_sounding) {
    ++outcome.nodes_visited;
    if (outcome.nodes_visited % kCancelPollInterval == 0 && cancel()) {
      cancelled = true;
      return;
    }
    // Stops the search at either limit but keeps the candidates found so far; exhausted tells the
    // caller that the search was cut short.
    if (outcome.nodes_visited > kMaxNodes - 1 || outcome.complete_assignments == kMaxCompleteAssignments) {
      outcome.exhausted = true;
      return;
    }
    // Gives up when even sounding all remaining strings would not reach the minimum: with 4
    // wanted, 1 sounding and 4 strings placed, at most 3 are possible. At full depth this is the
    // check of the minimum itself, as evaluate does not repeat it.
    if (request.min_sounding_strings > sounding + kGuitarStrings - depth) return;
    if (depth == kGuitarStrings) {
      evaluate();
      return;
    }
    for (const StringFret entry : material[depth]) {
      // Mutes below the first sounding string or above the last are fine. Only a string that
      // sounds after a mute makes that mute an inner one: in X 3 X O the fourth string is refused.
      if (muted_after_sounding && !request.allow_inner_mutes && entry.sounds()) continue;
      placed[depth] = entry;
      if (span_fits(depth)) {
        traverse(depth + 1, sounding + (entry.sounds() ? 1u : 0u), has_sounded || entry.sounds(),
                 muted_after_sounding || (!entry.sounds() && has_sounded));
      }
      placed[depth] = StringFret::muted();
      if (outcome.exhausted || cancelled) return;
    }
  }

  // Tests one complete voicing against the request, scores it and offers it to the heap. The cheap
  // pitch tests come first, so finger assignment runs only for voicings that pass them.
  void evaluate() {
    ++outcome.complete_assignments;
    SoundingPitches sounding{};
    std::array<std::uint8_t, kGuitarStrings> classes{};
    std::size_t class_count = 0;
    PitchClassSet heard;
    std::optional<std::uint8_t> low;
    std::optional<std::uint8_t> high;
    for (std::size_t s = 0; s < kGuitarStrings; ++s) {
      if (!placed[s].sounds()) continue;
      const std::uint8_t p = string_realization(s, placed[s]);
      sounding[s] = p;
      // Pitch classes are listed without repeats in the order they are first heard, from the
      // lowest string up.
      if (!heard.has(p % 12u)) classes[class_count++] = static_cast<std::uint8_t>(p % 12u);
      heard.add(p % 12u);
      low = low ? std::min(*low, p) : p;
      high = high ? std::max(*high, p) : p;
    }
    if ((required.bits & heard.bits) != required.bits) return;
    // The bass is the lowest pitch, which need not be on the lowest sounding string. The top note
    // below is likewise the highest pitch.
    if (request.bass_pitch_class != kNoPitchClass && (!low || *low % 12u != request.bass_pitch_class)) return;
    if (request.top_pitch_class != kNoPitchClass && (!high || *high % 12u != request.top_pitch_class)) return;
    if (request.melody_pitch && (!high || *high != *request.melody_pitch)) return;
    // The material offers bass, top and melody notes at every matching place on an unpinned
    // string. Here a note outside the allowed list passes only where it really is the lowest or
    // highest pitch, or where it is pinned; one other such note refuses the voicing.
    for (std::size_t s = 0; s < kGuitarStrings; ++s) {
      if (!sounding[s]) continue;
      const std::uint8_t p = *sounding[s];
      if (allowed.has(p % 12u)) continue;
      if (p == *low && p % 12u == request.bass_pitch_class) continue;
      if (p == *high && (p % 12u == request.top_pitch_class || request.melody_pitch)) continue;
      if (request.pins[s] && *request.pins[s] == placed[s]) continue;
      return;
    }
    FrettedVoicing voicing{placed};
    std::uint8_t lo = 255;
    std::uint8_t hi = 0;
    unsigned open_weight = 0;
    for (std::size_t s = 0; s < kGuitarStrings; ++s) {
      if (placed[s].is_fretted()) {
        lo = std::min(lo, placed[s].fret);
        hi = std::max(hi, placed[s].fret);
      } else if (placed[s].tag == StringFret::Tag::Open) {
        open_weight += request.open_string_weights[s];
      }
    }
    const bool any_fretted = lo != 255;
    const std::uint8_t span = any_fretted ? static_cast<std::uint8_t>(hi - lo) : 0;
    const std::uint8_t lowest = any_fretted ? lo : 0;
    // Applies when no bass was asked for: a voicing whose lowest pitch is not the root is still
    // accepted, but scores 2 worse.
    const bool root_penalty = request.bass_pitch_class == kNoPitchClass && request.root_pitch_class != kNoPitchClass &&
                              low && *low % 12u != request.root_pitch_class;
    // X 3 2 O 1 O takes 3 fingers, spans 2 frets and starts at fret 1: 2.4 + 2.8 + 0.25 = 5.45
    // before open strings lower it. The order of the additions affects rounding, and with it close
    // rankings.
    const auto score_of = [&](std::uint64_t fingers, bool barre) {
      float score = 0.8f * static_cast<float>(fingers) + 1.4f * static_cast<float>(span);
      score = score + 0.25f * static_cast<float>(lowest);
      score = score + 1.5f * (barre ? 1.0f : 0.0f);
      score = score + (-0.4f) * static_cast<float>(open_weight);
      return score + 2.0f * (root_penalty ? 1.0f : 0.0f);
    };
    // A full heap refuses a voicing whose least possible score does not
    // order before its greatest candidate, before the hand is assigned: a
    // barre lies on the lowest fret, so each string fretted above it takes
    // a finger of its own and those on it one at least, and every step of
    // the score rounds monotonically.
    if (heap.size() == request.max_results) {
      // In X 3 2 O 1 O the lowest fret is 1 and two strings lie above it, so the least is 3
      // fingers.
      std::uint64_t least_fingers = any_fretted ? 1u : 0u;
      for (std::size_t s = 0; s < kGuitarStrings; ++s) {
        if (placed[s].is_fretted() && placed[s].fret > lo) ++least_fingers;
      }
      if (!ordered_before(score_of(least_fingers, false), voicing, heap.front().score, heap.front().voicing)) return;
    }
    auto hand = fingering::assign_fingers(voicing, request.allow_barre);
    // More than four fingers would be needed, so the voicing is dropped although its notes fit.
    if (!hand) return;
    const float score = score_of(hand->fingers_used, hand->barre.has_value());

    // A full heap keeps only what orders before its greatest candidate.
    if (heap.size() == request.max_results &&
        !ordered_before(score, voicing, heap.front().score, heap.front().voicing)) {
      return;
    }
    VoicingCandidate candidate{
        .pitch_classes =
            std::vector<std::uint8_t>(classes.begin(), classes.begin() + static_cast<std::ptrdiff_t>(class_count)),
        .fingering = *hand,
        .sounding = sounding,
        .voicing = voicing,
        .score = score,
        .difficulty = voicing_difficulty::classify(score, hand->barre.has_value(), any_fretted ? hi : 0, span),
    };
    heap.push_back(std::move(candidate));
    std::push_heap(heap.begin(), heap.end(), candidate_less);
    // The new candidate goes in before the worst comes out, so the heap briefly holds one more
    // than max_results.
    if (heap.size() > request.max_results) {
      std::pop_heap(heap.begin(), heap.end(), candidate_less);
      heap.pop_back();
    }
  }
};

// The material of one string, in search order.
std::vector<StringFret> string_material_entry(const VoicingSearchRequest& r, std::size_t s) {
  // A pinned string has its pin as the sole choice, so muting it is possible only if the pin is
  // itself muted.
  if (r.pins[s]) return {*r.pins[s]};
  std::vector<StringFret> entries{StringFret::muted()};
  PitchClassSet allowed;
  for (const auto pc : r.allowed_pitch_classes) allowed.add(pc);
  for (unsigned f = 0; f <= r.highest_fret; ++f) {
    // The lower bound of the hand window applies to fretted notes; fret 0 is still considered,
    // since an open string needs no finger.
    if (f >= 1 && f < r.lowest_fret) continue;
    const unsigned p = r.open_pitches[s] + f;
    const bool material = allowed.has(p % 12) || p % 12 == r.bass_pitch_class || p % 12 == r.top_pitch_class ||
                          (r.melody_pitch && p == *r.melody_pitch);
    if (material) entries.push_back(f == 0 ? StringFret::open() : StringFret::fretted(static_cast<std::uint8_t>(f)));
  }
  return entries;
}

}  // namespace

Result<VoicingSearchOutcome, std::string> search_fretted_voicings(const VoicingSearchRequest& request) {
  static const CancelCheck never = [] { return false; };
  return search_fretted_voicings(request, never);
}

Result<VoicingSearchOutcome, std::string> search_fretted_voicings(const VoicingSearchRequest& r,
                                                                  const CancelCheck& cancel) {
  bool bounds = r.lowest_fret <= r.highest_fret && r.highest_fret <= kMaxVoicingFret &&
                r.max_fret_span <= VoicingSearchRequest::kMaxFretSpan && r.min_sounding_strings >= 1 &&
                r.min_sounding_strings <= kGuitarStrings && r.max_results >= 1 &&
                r.max_results <= VoicingSearchRequest::kMaxResults;
  // Keeps every reachable pitch within MIDI range: with a highest fret of 12 an open string may be
  // at most 115.
  for (const auto open : r.open_pitches) bounds = bounds && open <= 127 - r.highest_fret;
  if (!bounds) return std::unexpected(std::string(kBadBounds));

  Search search{.request = r,
                .cancel = cancel,
                .material = {},
                .allowed = {},
                .required = {},
                .placed = {},
                .outcome = {},
                .heap = {},
                .cancelled = false};
  // Wider than search.allowed: it also takes in the bass, top, melody and pinned notes. It serves
  // to check the required notes, while evaluate uses the narrower list.
  PitchClassSet material_set;
  for (const auto pc : r.allowed_pitch_classes) {
    search.allowed.add(pc);
    material_set.add(pc);
  }
  if (r.bass_pitch_class != kNoPitchClass) material_set.add(r.bass_pitch_class);
  if (r.top_pitch_class != kNoPitchClass) material_set.add(r.top_pitch_class);
  if (r.melody_pitch) material_set.add(*r.melody_pitch);
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    if (!r.pins[s]) continue;
    const StringFret pin = *r.pins[s];
    if (pin.tag == StringFret::Tag::Open) material_set.add(r.open_pitches[s]);
    if (pin.tag == StringFret::Tag::Fret) {
      // The lower bound is at least 1, so a pin written as fret 0 is refused even when the window
      // starts at 0.
      if (pin.fret < std::max<std::uint8_t>(r.lowest_fret, 1) || pin.fret > r.highest_fret) {
        return std::unexpected(std::string(kPinOutside));
      }
      material_set.add(r.open_pitches[s] + pin.fret);
    }
  }
  for (const auto pc : r.required_pitch_classes) {
    // has reduces modulo 12, so without the second test a 12 would pass as 0.
    if (!material_set.has(pc) || pc > 11) return std::unexpected(std::string(kRequiredOutside));
    search.required.add(pc);
  }
  for (std::size_t s = 0; s < kGuitarStrings; ++s) search.material[s] = string_material_entry(r, s);
  // One place more than max_results, for the moment when a new candidate is in and the worst is
  // not yet out.
  search.heap.reserve(r.max_results + 1);

  search.traverse(0, 0, false, false);
  // Cancelling throws away what was found, unlike reaching a limit, which still returns its
  // candidates.
  if (search.cancelled) return std::unexpected(std::string(kCancelled));
  // The heap is ordered only at its front; sorting puts the lowest score first.
  std::sort(search.heap.begin(), search.heap.end(), candidate_less);
  search.outcome.candidates = std::move(search.heap);
  return std::move(search.outcome);
}

}  // namespace search

}  // namespace qz::arranger
