/*
 * Loads module files, shares them between users and unloads a module when its last reference goes.
 * A process-wide cache maps canonical paths to weak references, so it keeps nothing loaded by
 * itself; a load checks it, takes the load lock, checks again and only then opens the file.
 * ModuleRegistry is a second such map, owned by the caller and consulted before that cache. Where
 * the load lock and the cache lock are held together, the load lock is taken first, and code that
 * changes this order risks a deadlock.
 */
#include "vst3-host-core/bundle/registry.hpp"

#include "vst3-host-core/bundle/inspect.hpp"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace qz::vst3_host {

namespace {

using vst3::GetPluginFactoryProc;
using vst3::ModuleEntryProc;
using vst3::ModuleExitProc;

struct ModuleCache {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<SharedModule>> modules;
};

ModuleCache& cache() {
  static ModuleCache instance;
  return instance;
}

// Serialises loading and unloading, so that ModuleEntry and ModuleExit of
// one file never overlap. Recursive: an unload can happen while a load on
// the same thread drops what it found.
std::recursive_mutex& load_lock() {
  static std::recursive_mutex instance;
  return instance;
}

// Returns null both for an unknown key and for a module whose last reference has gone, so callers
// treat the two alike.
std::shared_ptr<SharedModule> cached(const std::string& key) {
  auto& c = cache();
  std::lock_guard guard(c.lock);
  const auto found = c.modules.find(key);
  if (found == c.modules.end()) return nullptr;
  return found->second.lock();
}

Vst3HostError missing_entry(const std::string& path) {
  return Vst3HostError::with_text(Vst3HostErrorKind::MissingFactoryExport, path);
}

// The cast is unchecked: Proc must match the signature of the named export, and callers must test
// for null.
template <class Proc>
Proc symbol(os::ModuleHandle handle, const char* name) {
  return reinterpret_cast<Proc>(os::module_symbol(handle, name));
}

}  // namespace

SharedModule::SharedModule(std::string path, std::string key, void* factory, os::ModuleHandle library)
    : path_(std::move(path)), key_(std::move(key)), factory_(factory), library_(library) {}

SharedModule::~SharedModule() {
  std::lock_guard load_guard(load_lock());
  // The order matters: release and ModuleExit are code inside the library, so both must run before
  // it is closed.
  com_release();
  if (auto exit = symbol<ModuleExitProc>(library_, "ModuleExit")) exit();
  os::close_module(library_);
  auto& c = cache();
  std::lock_guard guard(c.lock);
  const auto found = c.modules.find(key_);
  // While this destructor waited for the load lock, another thread may have stored a new live
  // module under the same key; that entry must stay.
  if (found != c.modules.end() && found->second.expired()) c.modules.erase(found);
}

// Resolves symbolic links and dots, so "/a/../b/x.so" and "/b/x.so" can share one entry. A path
// that cannot be resolved is its own key, which leaves it to the load to report the error.
std::string SharedModule::cache_key(const std::string& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  if (error) return path;
  return canonical.string();
}

Result<std::shared_ptr<SharedModule>, Vst3HostError> SharedModule::load(const std::string& path) {
  const std::string key = cache_key(path);
  // A hit here does not wait for another module that is still loading.
  if (auto found = cached(key)) return found;
  std::lock_guard load_guard(load_lock());
  // Another thread may have loaded the file while this one waited for the lock.
  if (auto found = cached(key)) return found;

  auto opened = os::open_module(path);
  if (!opened) return std::unexpected(Vst3HostError::with_text(Vst3HostErrorKind::LibraryLoad, path, opened.error()));
  os::ModuleHandle handle = *opened;
  const auto entry = symbol<ModuleEntryProc>(handle, "ModuleEntry");
  const auto exit = symbol<ModuleExitProc>(handle, "ModuleExit");
  const auto get_factory = symbol<GetPluginFactoryProc>(handle, "GetPluginFactory");
  if (entry == nullptr || exit == nullptr || get_factory == nullptr) {
    os::close_module(handle);
    return std::unexpected(missing_entry(path));
  }
  // A failed ModuleEntry is not paired with ModuleExit; after a successful one, the null-factory
  // path below must call it.
  if (!entry(handle)) {
    os::close_module(handle);
    return std::unexpected(
        Vst3HostError::with_text(Vst3HostErrorKind::LibraryLoad, path, "ModuleEntry returned false"));
  }
  void* factory = get_factory();
  if (factory == nullptr) {
    exit();
    os::close_module(handle);
    return std::unexpected(missing_entry(path));
  }
  // The constructor is private, so make_shared cannot be used. From here the destructor does the
  // clean-up.
  std::shared_ptr<SharedModule> module(new SharedModule(path, key, factory, handle));
  auto& c = cache();
  std::lock_guard guard(c.lock);
  c.modules[key] = module;
  return module;
}

void SharedModule::com_release() noexcept {
  // The object begins with a pointer to its function table, hence the double pointer.
  if (factory_ != nullptr) (*static_cast<vst3::FUnknownTable**>(factory_))->release(factory_);
  factory_ = nullptr;
}

Result<std::shared_ptr<SharedModule>, Vst3HostError> SharedModule::load_bundle(const std::string& bundle) {
  auto module = scanner::module_path(bundle);
  if (!module) return std::unexpected(module.error());
  return load(*module);
}

std::string registry::module_key(const std::string& path) { return SharedModule::cache_key(path); }

Result<std::shared_ptr<SharedModule>, Vst3HostError> registry::load_bundle_module(const std::string& bundle) {
  return SharedModule::load_bundle(bundle);
}

Result<std::shared_ptr<SharedModule>, Vst3HostError> registry::load_module_file(const std::string& path) {
  return SharedModule::load(path);
}

Result<std::shared_ptr<SharedModule>, Vst3HostError> registry::shared_module_for(ModuleRegistry& r,
                                                                                 const std::string& bundle) {
  auto module = scanner::module_path(bundle);
  if (!module) return std::unexpected(module.error());
  const std::string key = module_key(*module);
  {
    std::lock_guard guard(r.lock);
    const auto found = r.modules.find(key);
    if (found != r.modules.end()) {
      if (auto live = found->second.lock()) return live;
    }
  }
  // Loads without holding the registry lock, as this runs module code. Another caller may fill the
  // slot meanwhile, so it is checked again below and a live module there wins.
  auto loaded = load_bundle_module(bundle);
  if (!loaded) return loaded;
  std::unique_lock guard(r.lock);
  auto& slot = r.modules[key];
  if (auto live = slot.lock()) {
    guard.unlock();
    return live;
  }
  slot = *loaded;
  return loaded;
}

Result<std::vector<FactoryClass>, Vst3HostError> registry::class_records(const SharedModule& module,
                                                                         const std::string& bundle_path) {
  return inspect_factory(module.factory(), bundle_path, module.path(), scanner::read_build_json(bundle_path));
}

// Compares parsed ids, not texts, and skips records whose uid does not parse. The first match wins
// and is moved out of the by-value list.
std::optional<FactoryClass> registry::find_class(std::vector<FactoryClass> classes, const vst3::Uid& id) {
  for (auto& record : classes) {
    const auto parsed = descriptor::parse_uid(record.uid);
    if (parsed && *parsed == id) return std::move(record);
  }
  return std::nullopt;
}

}  // namespace qz::vst3_host
