// Deliverables as MATLAB sees them: shared libraries loaded at their first call and unloaded by
// a clear, so that static module state starts afresh, unless the module locked itself.
#include "internal.h"

#include <cstdio>
#include <map>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace vhost::detail;

namespace vhost::detail {

// Nothing here closes the library on destruction, so find_module can copy a loaded Module into the
// map; only unload releases the handle.
struct Module {
  std::string name;
#if defined(_WIN32)
  HMODULE handle = nullptr;
#else
  void *handle = nullptr;
#endif
  MexFn fn = nullptr;
  // Net count of mexLock over mexUnlock calls: two locks and one unlock leave 1, and clear still
  // refuses.
  int locks = 0;
  void (*at_exit)(void) = nullptr;
};

} // namespace vhost::detail

namespace {

std::string &dir() {
  static std::string d;
  return d;
}

// Map nodes stay put while other modules come and go, so a Module pointer, such as the one a Frame
// holds, is valid until its own entry is erased.
std::map<std::string, Module> &modules() {
  static std::map<std::string, Module> m;
  return m;
}

const char *suffix() {
#if defined(_WIN32) && defined(_WIN64)
  return ".mexw64";
#elif defined(_WIN32)
  return ".mexw32";
#else
  return ".mexa64";
#endif
}

bool load(Module &m) {
  std::string path = dir() + "/" + m.name + suffix();
#if defined(_WIN32)
  m.handle = LoadLibraryA(path.c_str());
  if (!m.handle) return false;
  m.fn = reinterpret_cast<MexFn>(reinterpret_cast<void *>(GetProcAddress(m.handle, "mexFunction")));
#else
  // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a call; RTLD_LOCAL
  // keeps one deliverable's symbols from satisfying another's references.
  m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m.handle) return false;
  m.fn = reinterpret_cast<MexFn>(dlsym(m.handle, "mexFunction"));
#endif
  if (!m.fn) misuse("%s exports no mexFunction", path.c_str());
  return true;
}

void unload(Module &m) {
  // Cleared even without an exit function, so text from the module unloaded before does not
  // linger.
  state().exit_printed.clear();
  if (m.at_exit) {
    // The exit function runs like a call of its own, so what it allocates is checked and freed.
    Frame frame;
    frame.module = &m;
    frame.name = m.name;
    state().frames.push_back(&frame);
    // An error raised here has no call to end: MATLAB crashes.
    state().printed.clear();
    try {
      m.at_exit();
    } catch (const CallError &e) {
      misuse("%s raised %s in its mexAtExit function", m.name.c_str(), e.id.c_str());
    }
    state().frames.pop_back();
    state().exit_printed = state().printed;
    release_frame(frame, nullptr, nullptr);
  }
#if defined(_WIN32)
  FreeLibrary(m.handle);
#else
  dlclose(m.handle);
#endif
}

// Takes the innermost frame, so in a nested call the inner deliverable is locked, not its caller.
Module *current_module(const char *op) {
  Frame *f = top();
  if (!f) misuse("%s outside a call", op);
  return f->module;
}

} // namespace

namespace vhost::detail {

Module *find_module(const std::string &name) {
  auto it = modules().find(name);
  if (it != modules().end()) return &it->second;
  Module m;
  m.name = name;
  // A failed load leaves no entry, so the next request tries the file again.
  if (!load(m)) return nullptr;
  return &modules().emplace(name, m).first->second;
}

MexFn entry(Module *m) { return m->fn; }

} // namespace vhost::detail

void vhost::set_module_dir(const std::string &d) { dir() = d; }
const std::string &vhost::module_dir() { return dir(); }

bool vhost::clear(const std::string &name) {
  // A running frame points at its Module and may be executing the library's code, which unloading
  // would pull away.
  if (!state().frames.empty()) misuse("clear %s from inside a call", name.c_str());
  auto it = modules().find(name);
  if (it == modules().end()) return true;
  if (it->second.locks > 0) return false;
  unload(it->second);
  modules().erase(it);
  return true;
}

void vhost::clear_all() {
  // Names are copied first because clear erases entries, which would invalidate the iterator of a
  // loop over the map.
  std::vector<std::string> names;
  for (auto &m : modules()) names.push_back(m.first);
  for (auto &n : names) clear(n);
}

const std::string &vhost::exit_printed() { return state().exit_printed; }

bool vhost::is_loaded(const std::string &name) { return modules().count(name) != 0; }

bool vhost::is_built(const std::string &name) {
  std::FILE *f = std::fopen((dir() + "/" + name + suffix()).c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

bool vhost::is_locked(const std::string &name) {
  auto it = modules().find(name);
  return it != modules().end() && it->second.locks > 0;
}

extern "C" {

void mexLock(void) { ++current_module("mexLock")->locks; }

void mexUnlock(void) {
  Module *m = current_module("mexUnlock");
  // Stops at zero, so a surplus unlock cannot cancel a later mexLock.
  if (m->locks > 0) --m->locks;
}

bool mexIsLocked(void) { return current_module("mexIsLocked")->locks > 0; }

int mexAtExit(void (*fn)(void)) {
  // A later registration replaces the earlier one, and null removes it.
  current_module("mexAtExit")->at_exit = fn;
  return 0;
}

} // extern "C"
