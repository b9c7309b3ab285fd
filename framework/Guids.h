/*
 * Gives the module and the host one compile-time table of 16-byte identifiers for interfaces,
 * classes and properties. MakeGuid turns each registry text into a GUID during compilation, so no
 * start-up code runs and a key can be used from any static initialiser. Interface values go to
 * QueryInterface, class values to the component factory, and property values to the SetValue and
 * GetValue overloads of IRVUnknown. All three groups have the same C++ type, so the compiler
 * accepts one where another is meant; only the name prefix tells them apart.
 */
#pragma once
// Every interface, class and property identifier the module and the host
// share, defined once. The buffer-descriptor keys marked "ours" have no value
// fixed by the host's interface; these values are this system's own.
#include "framework/Guid.h"

// Interfaces.
inline constexpr GUID IID_IBufferDescriptor = MakeGuid("{E23B052E-E6F2-494C-95F5-630BC8BA2A4D}");
// MakeGuid reads the first three groups as numbers and the rest as single bytes. Here Data1 is
// 0xCB9F835E, stored as 5E 83 9F CB on a little-endian machine, while Data4 keeps the text order
// A9 BF 35 40 62 2E E0 10.
inline constexpr GUID IID_ICodec = MakeGuid("{CB9F835E-FA9F-4593-A9BF-3540622EE010}");
// ICodecDataFormat derives from IKOMUnknown and not from IDataFormat, so a format pointer must be
// queried with this identifier to reach the next-format link and the codec identifiers. A plain
// cast would call the wrong slots.
inline constexpr GUID IID_ICodecDataFormat = MakeGuid("{EAF1A72A-4C6D-4F61-B661-44DB0B52B43A}");
inline constexpr GUID IID_IComponentDefinition = MakeGuid("{1718A226-7FD0-11D6-BD1D-00306542A024}");
// Slot 3 is CreateInstance in both factory interfaces, but here it takes a class identifier first,
// whereas IKOMClassFactory takes the host object first. Querying with the wrong one of the two
// identifiers gives a pointer whose arguments do not line up.
inline constexpr GUID IID_IComponentFactory = MakeGuid("{382B6A96-7FD0-11D6-BCFE-00306542A024}");
inline constexpr GUID IID_IDataFormat = MakeGuid("{4636557C-0AFD-464B-911D-9B1520343D9D}");
inline constexpr GUID IID_IDataFormatEdit = MakeGuid("{6BD217F9-659C-45E8-825A-38EB22652A15}");
inline constexpr GUID IID_IDebugPrinter = MakeGuid("{24EC59BE-92B7-4EF7-FEB6-666215F5299D}");
// The sink has VPrintf in slot 7 and the printer has it in slot 4, so the two debug interfaces
// cannot stand in for each other although Printf is slot 3 in both.
inline constexpr GUID IID_IDebugSink = MakeGuid("{908C3A6B-F119-11D6-AD24-00039383008C}");
inline constexpr GUID IID_IKOMClassFactory = MakeGuid("{80996EEE-7FCF-11D6-ACA8-00306542A024}");
// The same value as IUnknown in COM. It differs from GUID_NULL only in Data4[0], 0xC0, and
// Data4[7], 0x46, so a comparison that stopped before Data4 would confuse the two.
inline constexpr GUID IID_IKOMUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IPluginDefinition = MakeGuid("{00EEF015-7FD0-11D6-8485-00306542A024}");
inline constexpr GUID IID_IRVDebug = MakeGuid("{7DC13BE4-9C38-4A5A-A6CF-F66157AFB502}");

// Classes.
inline constexpr GUID CLSID_BufferDescriptor = MakeGuid("{C7FAB4BC-95E1-4371-B098-5BF7B0FF43E1}");
// IComponentFactory::CreateInstance takes the class identifier first and the interface identifier
// third; swapping them still compiles.
inline constexpr GUID CLSID_ComponentDefinition = MakeGuid("{6C422BFA-70E5-11D6-8CDD-0030658A6504}");
inline constexpr GUID CLSID_CompressedDataFormat = MakeGuid("{48DBC0F7-33D2-4634-91A8-35D1515DDB6F}");
inline constexpr GUID CLSID_DebugPrinter = MakeGuid("{0FAC8D5E-9D2B-4A2E-B30D-457D4548E1BB}");
// Data1 has its top bit set. Since it compares unsigned, 0xD534E47E sorts after the 0x6F8508AE of
// the next class; a signed comparison would reverse them.
inline constexpr GUID CLSID_MPEG2IBPCodec = MakeGuid("{D534E47E-9463-4127-A0BE-48F80DD5E2D8}");
inline constexpr GUID CLSID_PluginDefinition = MakeGuid("{6F8508AE-7295-11D6-8952-0030658A6504}");
inline constexpr GUID CLSID_UncompressedDataFormat = MakeGuid("{146C9635-C006-4605-8379-8CBBA4F1E9A7}");

// Properties.
inline constexpr GUID PropKey_AspectRatio = MakeGuid("{192692B3-D022-480B-83FE-004E005B7F03}");
inline constexpr GUID PropKey_BitRate = MakeGuid("{C802B519-4D11-43D8-AE95-95ED731A1081}");
// The key carries no value type. An argument of type DF_BitRateType_t selects setter slot 10,
// while a u32 holding the same number selects slot 38.
inline constexpr GUID PropKey_BitRateType = MakeGuid("{A3F48251-C6CC-4328-BA26-3A13DC2087A5}");
inline constexpr GUID PropKey_BufferFieldOrder = MakeGuid("{FB2DFB30-4717-4785-8976-F284687DA564}");
inline constexpr GUID PropKey_BufferLineOrientation = MakeGuid("{A41EC2D9-ADC8-4060-971A-318BF8BC292C}");
inline constexpr GUID PropKey_BufferStatus = MakeGuid("{14C33E88-6230-4F5B-B184-281D5ADAB241}");
inline constexpr GUID PropKey_ChromaSubSampling = MakeGuid("{7B89C324-C6B6-46DF-B5BD-5980CC4029F9}");
inline constexpr GUID PropKey_ColorComponentOrder = MakeGuid("{B8B83BA9-7866-42ED-9DE4-FC0D4FEC7A8B}");
inline constexpr GUID PropKey_ColorSiting = MakeGuid("{FE40E558-EC43-4783-B581-9586823E7185}");
inline constexpr GUID PropKey_ColorSpace = MakeGuid("{50C79019-90D3-4CC3-B86A-3BF9C73EB787}");
inline constexpr GUID PropKey_ComponentRangeType = MakeGuid("{992D0C01-3E0B-43DD-A56B-0FFB1D820056}");
inline constexpr GUID PropKey_ComponentType = MakeGuid("{EA3E958F-23B2-4CB6-9D50-ED90985C8259}");
inline constexpr GUID PropKey_CompressedFrameType = MakeGuid("{6BF07A06-5C6E-45D0-BE70-81E90623711C}");
inline constexpr GUID PropKey_CompressionFactorLabel = MakeGuid("{0B61EEF4-89E4-49ED-87FB-2018EB4633CF}");
inline constexpr GUID PropKey_CompressionFamily = MakeGuid("{9CD01D5B-4CC2-4CD3-B717-48CA81CDFB3A}");
inline constexpr GUID PropKey_CompressionFamilyName = MakeGuid("{054FA992-BF39-4D47-B76F-AC2240336951}");
inline constexpr GUID PropKey_CompressionType = MakeGuid("{59C351BC-24E5-4DFB-B038-0BFC8DB8364F}");
// In an ordered container these keys follow their values, not their letters: B (0x53CFF8DB) comes
// before A (0x6572968B), and C (0xC3966230) comes last.
inline constexpr GUID PropKey_DFFlagA = MakeGuid("{6572968B-4D27-43DA-ADEA-C702D8230F5B}");
inline constexpr GUID PropKey_DFFlagB = MakeGuid("{53CFF8DB-99B1-4E01-BE8C-DFE319002B56}");
inline constexpr GUID PropKey_DFFlagC = MakeGuid("{C3966230-F68F-4604-9110-47555C3D54FC}");
inline constexpr GUID PropKey_DFValueA = MakeGuid("{4E1A0165-642D-433A-BBB5-A6718F8E1FB3}");
inline constexpr GUID PropKey_DFValueB = MakeGuid("{1356CCD3-00A8-4EC4-8840-EBAF4956205D}");
inline constexpr GUID PropKey_DFValueC = MakeGuid("{DF822D7A-D555-46D8-AF53-DD074482F4AE}");
inline constexpr GUID PropKey_DFValueD = MakeGuid("{74965E20-C0E2-47AC-A222-48977C8165B3}");
inline constexpr GUID PropKey_DFValueE = MakeGuid("{05FDA1C8-31D4-4414-8C4E-B57FFE241D5F}");
inline constexpr GUID PropKey_DFValueF = MakeGuid("{BA8D5128-1C5C-46AF-9E1E-8C90B38403FB}");
inline constexpr GUID PropKey_DFValueG = MakeGuid("{602663CE-BC9D-4D8E-A0CE-BF6549476FD0}");
inline constexpr GUID PropKey_DFValueH = MakeGuid("{65CE5495-7808-4075-AF30-F416B7C27790}");
inline constexpr GUID PropKey_DFValueI = MakeGuid("{49E74F44-5DB1-4FBB-8A39-898E6E09EB1D}");
inline constexpr GUID PropKey_DFValueJ = MakeGuid("{CCAB980E-B5F0-4A46-A355-ADBFEC38B117}");
inline constexpr GUID PropKey_DFValueK = MakeGuid("{17441494-3856-4421-94A1-5CC2F0D2A5AD}");
inline constexpr GUID PropKey_DFValueL = MakeGuid("{09C6D291-A454-4B03-9DFB-8321322B936E}");
inline constexpr GUID PropKey_DisplayHeight = MakeGuid("{ACB31D13-4070-459B-8088-25A7FDE7D6A0}");
inline constexpr GUID PropKey_DisplayWidth = MakeGuid("{7E6B0544-B9FB-466E-B8D5-AE288F5F8D5A}");
inline constexpr GUID PropKey_FirstActiveLine = MakeGuid("{C2E45E65-41EA-4B18-A645-961FA43A6D49}");
inline constexpr GUID PropKey_FrameLayout = MakeGuid("{34998FE6-6430-423B-87DA-8B61D5F0CE56}");
inline constexpr GUID PropKey_FrameRate = MakeGuid("{F1BCB44A-EAAC-4C08-B5AA-4E1FB8F1EC8A}");
inline constexpr GUID PropKey_GOPSize = MakeGuid("{5C72D3DB-F9C7-495B-B90E-5C284869FB2A}");
// Height, DisplayHeight, RasterHeight and StoredHeight are four unequal keys, and the widths
// follow the same pattern, so a value stored under one is not found by looking up another.
inline constexpr GUID PropKey_Height = MakeGuid("{A632AC77-D7AF-4B1D-AD49-A5284AB2AC2C}");
inline constexpr GUID PropKey_IsCompressed = MakeGuid("{3A980B17-2411-40FB-8256-9365955C761D}");
inline constexpr GUID PropKey_Level = MakeGuid("{F3CCA96F-02BD-4835-918C-39144F17558C}");
inline constexpr GUID PropKey_MaxBitRate = MakeGuid("{0FE33945-7CCE-47D3-9A46-66C76190D44D}");
inline constexpr GUID PropKey_MaxCompressedFrameSize = MakeGuid("{D7DCEB23-F3EF-4CE7-92A3-C4B33EA38BB7}");
inline constexpr GUID PropKey_MaxThreadCount = MakeGuid("{174C05E3-9072-45F6-974C-80ECEF815A5C}");
inline constexpr GUID PropKey_Name = MakeGuid("{E76DD158-3E6D-4F6D-B292-BF5EFE7A8219}");
inline constexpr GUID PropKey_NumFields = MakeGuid("{66ADC982-DFE7-4901-B642-C9300B06407F}");
inline constexpr GUID PropKey_Profile = MakeGuid("{F03672FD-DD57-43F9-85A6-6D38751F714F}");
inline constexpr GUID PropKey_RasterGeometryType = MakeGuid("{7A51203B-CC11-487E-B99A-37DC3BB203F2}");
inline constexpr GUID PropKey_RasterHeight = MakeGuid("{41046D68-DFE5-4483-9A08-A373F15EC78D}");
inline constexpr GUID PropKey_RasterWidth = MakeGuid("{13D7BA76-D4B1-4F80-A88E-2C16A3A9B032}");
inline constexpr GUID PropKey_Resolution = MakeGuid("{39464574-694D-4C3C-B134-0B638EFDD8AE}");
inline constexpr GUID PropKey_SecondFieldFirstActiveLine = MakeGuid("{FD01D0DB-88D7-4CBF-A363-904DEED773E4}");
// MakeFormatKey leaves 11 bits for a signal standard: identifier 3 with standard 5 gives 3 * 2048
// + 5 = 6149. A standard of 2048 or more would spill into the identifier's bits.
inline constexpr GUID PropKey_SignalStandard = MakeGuid("{58917AEA-6B6B-4646-9A38-98C94A392330}");
// For the arbitrary-raster standard the registry key packs both dimensions into one u32: 1920 by
// 1080 gives 1920 * 65536 + 1080 = 125830200.
inline constexpr GUID PropKey_StoredHeight = MakeGuid("{59CB03C3-E1A1-43C2-81CA-09E1E366931A}");
inline constexpr GUID PropKey_StoredWidth = MakeGuid("{9CDE8E44-B677-47EA-BEFB-81B317444C3F}");
inline constexpr GUID PropKey_ThreadCount = MakeGuid("{C4D47A33-D369-4D5B-A79C-95D13D927A82}");
// The codec's count of macroblocks its last decoding call concealed (lost to
// damage and filled): a u32 the host reads after each call.
inline constexpr GUID PropKey_ConcealedMacroblocks = MakeGuid("{0193B756-6523-4531-86EA-0FDDE7BB807E}");
inline constexpr GUID PropKey_UDFField11 = MakeGuid("{57D0A982-B101-4B9E-BCBB-026F91FAFEC1}");
// Nothing here enforces the type in the name; only a u16 argument reaches setter slot 40, and only
// a u16 pointer getter slot 81.
inline constexpr GUID PropKey_UInt16A = MakeGuid("{5DDB94CE-6987-43C3-A2E9-52435A0618F0}");
inline constexpr GUID PropKey_UInt16B = MakeGuid("{9D9F7D11-6160-4CFF-894D-BCC65DD7877D}");
inline constexpr GUID PropKey_UncompressedFrameSize = MakeGuid("{833B6F4B-94B8-4732-9477-F7DB6C0505BB}");
inline constexpr GUID PropKey_VBVBufferSize = MakeGuid("{643DA082-1C1E-4EEE-A761-A198079CD2E5}");
inline constexpr GUID PropKey_VCID = MakeGuid("{9E6D6470-A514-4783-8C5C-5640CD8AFD93}");
inline constexpr GUID PropKey_Width = MakeGuid("{D21B0F12-A047-45C7-B7FC-D5F48A0BCB8F}");

// Buffer-descriptor properties (ours).
inline constexpr GUID PropKey_Buffer = MakeGuid("{0F0E21D4-423D-4747-B3C7-E0AECCF4B73F}");
// IBufferDescriptor adds no operations to IRVUnknown, so a block is described entirely through
// keyed values. Setter and getter must agree on both key and value type.
inline constexpr GUID PropKey_BufferSize = MakeGuid("{CCB51CB5-D04E-4B17-8955-CF6FC5790498}");
inline constexpr GUID PropKey_RowBytes = MakeGuid("{9C4EC11D-A4EA-42F3-83F8-A7E5229F0071}");
inline constexpr GUID PropKey_InterFieldGap = MakeGuid("{C1C2FAF8-CF6C-41C6-9026-F8753A316B7B}");
inline constexpr GUID PropKey_BytesQueued = MakeGuid("{31FEF1FE-D554-454E-A85E-9B001A7B5694}");
inline constexpr GUID PropKey_BytesFree = MakeGuid("{3BEC21B3-877B-4E7A-B432-6D7AE76D8868}");
inline constexpr GUID PropKey_BDFlagA = MakeGuid("{9D1D66CE-3F1C-4FC9-8E97-B750D9336BE9}");
inline constexpr GUID PropKey_BDFlagB = MakeGuid("{937F8151-DCA7-400E-BDA2-8936E42E5C2E}");
