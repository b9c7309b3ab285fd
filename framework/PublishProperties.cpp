/*
 * Copies a compressed format's description from a capability row into a data format object, one
 * property at a time and in a fixed order. It does no checking or computing of its own, and it
 * neither opens nor closes an edit, so a caller such as CreateCDFFromCompInfo does that around the
 * call.
 */
#include "framework/PublishProperties.h"

#include "framework/Guids.h"

void WriteCompInfoProperties(IDataFormat* f, const CompInfo_t& c, bool storedMaxCompressedSize) {
  f->SetValue(PropKey_VCID, c.VCID);
  // Both strings are passed with a fixed size of 256, not their measured length. That equals
  // kPropertyStringCapacity, the largest size the string setter accepts.
  f->SetValue(PropKey_Name, c.Name, 256);
  f->SetValue(PropKey_NumFields, c.NumFields);
  f->SetValue(PropKey_DisplayWidth, c.DisplayWidth);
  f->SetValue(PropKey_DisplayHeight, c.DisplayHeight);
  // Enum and flag fields are wrapped in the property's own type, while plain numbers go in as the
  // row declares them.
  f->SetValue(PropKey_CompressedFrameType, DF_CompressedFrameType_t{c.CompressedFrameType});
  f->SetValue(PropKey_CompressionFamilyName, c.CompressionFamilyName, 256);
  f->SetValue(PropKey_BitRate, c.BitRate);
  f->SetValue(PropKey_DFValueA, c.ValueA);
  // When this is skipped, the caller may write the property itself afterwards, and it then comes
  // after FlagC instead of at this place.
  if (storedMaxCompressedSize) f->SetValue(PropKey_MaxCompressedFrameSize, c.MaxCompressedFrameSize);
  f->SetValue(PropKey_DFValueB, c.ValueB);
  f->SetValue(PropKey_DFValueC, c.ValueC);
  f->SetValue(PropKey_DFValueD, c.ValueD);
  f->SetValue(PropKey_FrameLayout, DF_FrameLayout_t{c.FrameLayout});
  f->SetValue(PropKey_FirstActiveLine, c.FirstActiveLine);
  f->SetValue(PropKey_SecondFieldFirstActiveLine, c.SecondFieldFirstActiveLine);
  f->SetValue(PropKey_SignalStandard, DF_SignalStandard_t{c.SignalStandard});
  f->SetValue(PropKey_CompressionType, DF_CompressionType_t{c.CompressionType});
  f->SetValue(PropKey_CompressionFamily, DF_CompressionFamilyEnum_t{c.CompressionFamily});
  f->SetValue(PropKey_CompressionFactorLabel, DF_CompressionFactorLabelType_t{c.CompressionFactorLabel});
  f->SetValue(PropKey_DFValueE, c.ValueE);
  f->SetValue(PropKey_ComponentType, DF_ComponentType_t{c.ComponentType});
  f->SetValue(PropKey_ComponentRangeType, DF_ComponentRangeType_t{c.ComponentRangeType});
  f->SetValue(PropKey_ColorSpace, DF_ColorSpace_t{c.ColorSpace});
  f->SetValue(PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{c.ChromaSubSampling});
  f->SetValue(PropKey_Height, c.Height);
  f->SetValue(PropKey_Width, c.Width);
  f->SetValue(PropKey_DFValueF, c.ValueF);
  f->SetValue(PropKey_DFValueG, c.ValueG);
  f->SetValue(PropKey_DFValueH, c.ValueH);
  f->SetValue(PropKey_AspectRatio, DF_AspectRatio_t{c.AspectRatio});
  f->SetValue(PropKey_DFFlagA, _komBool{c.FlagA});
  f->SetValue(PropKey_DFFlagB, _komBool{c.FlagB});
  f->SetValue(PropKey_ColorSiting, DF_ColorSiting_t{c.ColorSiting});
  // The stored size has its own keys beside Width and Height and the display size, so the three
  // pairs may differ. CreateUDF passes the stored pair on when it works out a raster size.
  f->SetValue(PropKey_StoredWidth, c.StoredWidth);
  f->SetValue(PropKey_StoredHeight, c.StoredHeight);
  f->SetValue(PropKey_DFValueI, c.ValueI);
  f->SetValue(PropKey_DFValueJ, c.ValueJ);
  f->SetValue(PropKey_Profile, DF_Profile_t{c.Profile});
  f->SetValue(PropKey_Level, DF_Level_t{c.Level});
  f->SetValue(PropKey_BitRateType, DF_BitRateType_t{c.BitRateType});
  f->SetValue(PropKey_GOPSize, c.GOPSize);
  f->SetValue(PropKey_DFValueK, c.ValueK);
  f->SetValue(PropKey_FrameRate, c.FrameRate);
  f->SetValue(PropKey_VBVBufferSize, c.VBVBufferSize);
  f->SetValue(PropKey_MaxBitRate, c.MaxBitRate);
  f->SetValue(PropKey_DFValueL, c.ValueL);
  f->SetValue(PropKey_DFFlagC, _komBool{c.FlagC});
}
