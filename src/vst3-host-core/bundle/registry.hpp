#pragma once
// Loaded VST3 modules. A module file is loaded at most once per process at
// a time: every user holds a shared reference, and the last one releases
// the factory, calls ModuleExit and unloads the file. On Linux a module is
// opened with dlopen, ModuleEntry(handle) runs before GetPluginFactory and
// ModuleExit before dlclose; a module without those entry points is
// refused.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/os/module.hpp"
#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/bundle/scanner.hpp"
#include "vst3-host-core/model/factory_class.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {

class SharedModule {
 public:
  [[nodiscard]] static Result<std::shared_ptr<SharedModule>, Vst3HostError> load(const std::string& path);
  [[nodiscard]] static Result<std::shared_ptr<SharedModule>, Vst3HostError> load_bundle(const std::string& bundle);
  [[nodiscard]] static std::string cache_key(const std::string& path);

  SharedModule(const SharedModule&) = delete;
  SharedModule& operator=(const SharedModule&) = delete;
  ~SharedModule();

  // Borrowed: valid while this module lives.
  [[nodiscard]] void* factory() const noexcept { return factory_; }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  SharedModule(std::string path, std::string key, void* factory, os::ModuleHandle library);
  void com_release() noexcept;

  std::string path_;
  std::string key_;
  void* factory_;
  os::ModuleHandle library_;
};

// The insert host's map from module file to the module in use.
struct ModuleRegistry {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<SharedModule>> modules;
};

namespace registry {
[[nodiscard]] std::string module_key(const std::string& path);
[[nodiscard]] Result<std::shared_ptr<SharedModule>, Vst3HostError> shared_module_for(ModuleRegistry& registry,
                                                                                     const std::string& bundle);
[[nodiscard]] Result<std::shared_ptr<SharedModule>, Vst3HostError> load_bundle_module(const std::string& bundle);
[[nodiscard]] Result<std::shared_ptr<SharedModule>, Vst3HostError> load_module_file(const std::string& path);
// The audio-module classes of a factory, in its order; an error when a
// class id cannot be written as a uid text or the class count is negative.
[[nodiscard]] Result<std::vector<FactoryClass>, Vst3HostError> class_records(const SharedModule& module,
                                                                             const std::string& bundle_path);
[[nodiscard]] std::optional<FactoryClass> find_class(std::vector<FactoryClass> classes, const vst3::Uid& id);
}  // namespace registry

}  // namespace qz::vst3_host
