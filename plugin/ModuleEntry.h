#pragma once
// The module's entry points, its process-wide state, and module start-up and
// shutdown. The six ZEP2 functions are the only symbols the shared module
// exports; everything else reaches the host through component objects.
#include "framework/HostInterfaces.h"
#include "platform/Kernel.h"

#define MPEG2IBP_EXPORT extern "C" __attribute__((visibility("default")))

MPEG2IBP_EXPORT KOMResult ZEP2RegisterPlugin(IKOMUnknown* host, IPluginDefinition** definition);
MPEG2IBP_EXPORT KOMResult ZEP2RegisterComponent(IKOMUnknown* host, u32 index, IComponentDefinition** definition);
MPEG2IBP_EXPORT KOMResult ZEP2GetClassFactory(IKOMUnknown* host, const GUID& clsid, const GUID& iid, void** factory);
MPEG2IBP_EXPORT KOMResult ZEP2CanUnloadNow(IKOMUnknown* host);
MPEG2IBP_EXPORT KOMResult ZEP2Startup(IKOMUnknown* host);
MPEG2IBP_EXPORT KOMResult ZEP2Shutdown();

// Registration identifiers.
inline constexpr GUID MPEG2IBPPluginID = MakeGuid("{389659F1-081E-447A-B3CA-16437D335B1B}");
inline constexpr GUID VendorID = MakeGuid("{15B67E7A-7FC5-11D6-B0F5-00306542A024}");
inline constexpr GUID PluginNameAttributeID = MakeGuid("{3C099C4A-7FD2-11D6-9AEF-00306542A024}");
inline constexpr GUID PluginNameAttributeTypeID = MakeGuid("{40C6B9BA-7103-11D6-BB30-0030658A6504}");
inline constexpr GUID CodecComponentTypeID = MakeGuid("{D5960204-709B-11D6-91B2-0030658A6504}");

inline constexpr const wchar16* kModuleFileName = u"RVVeskMPEG2IBPCodec.zep";
inline constexpr const wchar16* kVendorName = u"Vesk Technology, Inc.";
inline constexpr const wchar16* kPluginName = u"MPEG2IBP Codec Plugin";
inline constexpr const wchar16* kComponentName = u"MPEG2IBP Codec";

// A platform critical section as the module keeps it: all zero until
// initialised.
struct CriticalSectionRecord {
  platform::CriticalSection* section = nullptr;
};

struct ModuleLock_t {
  CriticalSectionRecord section;
  u8 initialized = 0;
};

// Process-wide module state.
extern u8 ModuleStarted;
extern ModuleLock_t ModuleLock;
extern void* ModuleHandle;

i32 StartupCodecModule();
void ShutdownCodecModule();
// The host's component factory kept by ZEP2Startup (null when none).
IComponentFactory* GetHostComponentFactory();

// Each answers 0 for a null section, else 1.
u32 CriticalSectionInit(CriticalSectionRecord* section);
u32 CriticalSectionDelete(CriticalSectionRecord* section);
u32 CriticalSectionEnter(CriticalSectionRecord* section);
u32 CriticalSectionLeave(CriticalSectionRecord* section);
u32 CriticalSectionIsInitialized(const CriticalSectionRecord* section);
