/*
 * Connects the module to its host: it describes the plugin and its one component, hands out the
 * class factory for the codec, and manages process-wide start-up and shutdown. Inside the two
 * registration exports, Check throws on a failed host call and Guarded turns the exception back
 * into a return value. Both ask the host they are given for a component factory, so they do not
 * rely on ZEP2Startup having run. ZEP2Startup keeps a factory for later use and starts the codec
 * library and the module lock; ZEP2Shutdown undoes this.
 */
#include "plugin/ModuleEntry.h"

#include "Source/MPEG2IBP/VeskMPEG2IBPCodec.h"
#include "framework/Guids.h"
#include "framework/KOMClassFactory.h"
#include "framework/KOMPtr.h"
#include "platform/DebugOutput.h"
#include "plugin/RVVeskMPEG2IBPCodec.h"

u8 ModuleStarted = 0;
ModuleLock_t ModuleLock;
void* ModuleHandle = nullptr;

namespace {

// The static is built on the first call, so it does not depend on the order in which globals are
// constructed. It is returned by reference so that start-up can fill it and shutdown can reset it.
KOMPtr<IComponentFactory>& HostComponentFactory() {
  static KOMPtr<IComponentFactory> factory;
  return factory;
}

// The library entry's duties happen at load and unload: thread notifications
// do not exist here, and the handle is only kept.
__attribute__((constructor)) void ModuleAttach() {
  platform::DisableThreadLibraryCalls(nullptr);
  // The value kept is the address of this function, a location inside the module, not a handle
  // from the loader.
  ModuleHandle = reinterpret_cast<void*>(&ModuleAttach);
}
__attribute__((destructor)) void ModuleDetach() { ModuleHandle = nullptr; }

// Runs the steps of a registration export: a failing host call is thrown as
// a KOMException and comes back as its value.
template <class Steps>
KOMResult Guarded(Steps steps) {
  try {
    return steps();
  } catch (const KOMException e) {
    return e;
  } catch (...) {
    return KOM_E_UNEXPECTED;
  }
}

// Only negative results count as failures; zero and positive results pass.
void Check(KOMResult r) {
  if (r < 0) throw KOMException{r};
}

}  // namespace

IComponentFactory* GetHostComponentFactory() { return HostComponentFactory().Get(); }

// The caller's pointer is cleared before the work starts and set only after every step has
// succeeded, so a failure inside the steps leaves it null. Detach then passes the reference on to
// the caller.
KOMResult ZEP2RegisterPlugin(IKOMUnknown* host, IPluginDefinition** definition) {
  if (!host || !definition) return KOM_E_POINTER;
  *definition = nullptr;
  return Guarded([&] {
    // D is declared after F so it is released first.
    KOMPtr<IComponentFactory> factory;
    KOMPtr<IPluginDefinition> def;
    Check(host->QueryInterface(IID_IComponentFactory, factory.OutVoid()));
    Check(factory->CreateInstance(CLSID_PluginDefinition, nullptr, IID_IPluginDefinition, def.OutVoid()));
    Check(def->Define(MPEG2IBPPluginID, 2, 0, kModuleFileName, VendorID, kVendorName, 1, 1));
    Check(def->SetAttribute(PluginNameAttributeID, PluginNameAttributeTypeID, kPluginName, 0xFFFFFFFFu));
    *definition = def.Detach();
    return KOM_S_OK;
  });
}

KOMResult ZEP2RegisterComponent(IKOMUnknown* host, u32 index, IComponentDefinition** definition) {
  if (!host || !definition) return KOM_E_POINTER;
  // There is one component, so index 0 is the only valid one.
  if (index >= 1) return KOM_E_INVALIDARG;
  *definition = nullptr;
  return Guarded([&] {
    KOMPtr<IComponentFactory> factory;
    KOMPtr<IComponentDefinition> def;
    Check(host->QueryInterface(IID_IComponentFactory, factory.OutVoid()));
    Check(factory->CreateInstance(CLSID_ComponentDefinition, nullptr, IID_IComponentDefinition, def.OutVoid()));
    Check(def->Define(MPEG2IBPComponentID, CodecComponentTypeID, 2, nullptr, CLSID_MPEG2IBPCodec, kComponentName));
    *definition = def.Detach();
    return KOM_S_OK;
  });
}

KOMResult ZEP2GetClassFactory(IKOMUnknown* host, const GUID& clsid, const GUID& iid, void** factory) {
  if (!host || !factory) return KOM_E_INVALIDARG;
  if (!(clsid == CLSID_MPEG2IBPCodec)) return KOM_CLASS_E_CLASSNOTAVAILABLE;
  // The factory is given the codec's static creator, so that is the function behind the objects it
  // makes.
  return CreateKOMClassFactory(&CRVVeskMPEG2IBPCodec::CreateInstance, iid, factory);
}

KOMResult ZEP2CanUnloadNow(IKOMUnknown* host) {
  if (!host) return KOM_E_INVALIDARG;
  // Any object still counted as alive makes this answer a failure, which tells the host to keep
  // the module loaded.
  return GetKOMLiveObjectCount() != 0 ? KOM_E_FAIL : KOM_S_OK;
}

KOMResult ZEP2Startup(IKOMUnknown* host) {
  // Nothing thrown inside, nor by the host's own answers, may reach the host.
  KOMPtr<IComponentFactory>& kept = HostComponentFactory();
  try {
    KOMResult r = KOM_S_OK;
    // A factory already kept is not replaced by a later call. A null host is accepted: the module
    // still starts, only without a factory.
    if (host && !kept) {
      r = host->QueryInterface(IID_IComponentFactory, kept.OutVoid());
      if (r < 0) {
        // Leaves the holder empty, so the next start-up asks the host again.
        kept.Reset();
        return r;
      }
    }
    if (StartupCodecModule() != 0) return KOM_E_FAIL;
    return r;
  } catch (...) {
    return KOM_E_FAIL;
  }
}

KOMResult ZEP2Shutdown() {
  ShutdownCodecModule();
  HostComponentFactory().Reset();
  return KOM_S_OK;
}

// The started flag is set last. If the library or the lock fails, the flag stays 0 and the next
// call runs the steps again.
i32 StartupCodecModule() {
  if (ModuleStarted) return 0;
  if (const i32 r = VeskMPEG2IBPCodec::StartLibrary(); r != 0) return r;
  if (ModuleLock.initialized == 0) {
    ModuleLock.initialized = static_cast<u8>(CriticalSectionInit(&ModuleLock.section));
    if (ModuleLock.initialized == 0) return -1;
  }
  ModuleStarted = 1;
  return 0;
}

// Clears both flags, so a later StartupCodecModule starts the library and makes the lock anew.
void ShutdownCodecModule() {
  VeskMPEG2IBPCodec::StopLibrary();
  if (ModuleLock.initialized) {
    CriticalSectionDelete(&ModuleLock.section);
    ModuleLock.initialized = 0;
  }
  ModuleStarted = 0;
}

// Answers 1 only when a new section exists. A failed allocation leaves the pointer null and gives
// 0, which StartupCodecModule reports as -1.
u32 CriticalSectionInit(CriticalSectionRecord* section) {
  if (!section) return 0;
  if (CriticalSectionIsInitialized(section)) {
    platform::OutputDebugString("ASSERT: CriticalSection is already initialized!!!");
    // Initialised again, as asked; the old one is not leaked.
    delete section->section;
    // Cleared before the allocation below, so that if it throws, the record does not keep a
    // pointer to the deleted section.
    section->section = nullptr;
  }
  try {
    section->section = new platform::CriticalSection();
  } catch (...) {
    return 0;  // out of memory: not initialised
  }
  return 1;
}

// Deleting a null pointer does nothing and the pointer is cleared afterwards, so a second call on
// the same record is harmless.
u32 CriticalSectionDelete(CriticalSectionRecord* section) {
  if (!section) return 0;
  delete section->section;
  section->section = nullptr;
  return 1;
}

// An answer of 1 means that a record was given, not that a lock is held: a record without a
// section enters nothing.
u32 CriticalSectionEnter(CriticalSectionRecord* section) {
  if (!section) return 0;
  if (section->section) section->section->Enter();
  return 1;
}

u32 CriticalSectionLeave(CriticalSectionRecord* section) {
  if (!section) return 0;
  if (section->section) section->section->Leave();
  return 1;
}

u32 CriticalSectionIsInitialized(const CriticalSectionRecord* section) { return section && section->section ? 1u : 0u; }
