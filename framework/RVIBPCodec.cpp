#include "framework/RVIBPCodec.h"

#include "framework/Guids.h"
#include "framework/Transmogrifier.h"

CRVIBPCodec::CRVIBPCodec(IKOMUnknown* outer) : CRVUnknown(outer) {}

CRVIBPCodec::CRVIBPCodec() : CRVUnknown() {}

CRVIBPCodec::~CRVIBPCodec() {
  // The registry and the descriptor are members and go after this body.
  delete transmogrifier;
  transmogrifier = nullptr;
}

KOMResult CRVIBPCodec::Initialize(IKOMUnknown* newHost) {
  if (!newHost) return KOM_E_INVALIDARG;
  KOMPtr<IComponentFactory> factory;
  if (const KOMResult r = newHost->QueryInterface(IID_IComponentFactory, factory.OutVoid()); r != KOM_S_OK) {
    factory.Reset();
    return r;
  }
  // A success without a factory would throw on first use.
  if (!factory) return KOM_E_POINTER;
  host = newHost;
  codecBufferDescriptor.Reset();
  if (const KOMResult r = factory->CreateInstance(CLSID_BufferDescriptor, nullptr, IID_IBufferDescriptor,
                                                  codecBufferDescriptor.OutVoid());
      r != KOM_S_OK) {
    codecBufferDescriptor.Reset();
    return r;
  }
  factory.Reset();
  return CRVUnknown::Initialize(newHost);
}

RVResult CRVIBPCodec::OperationFailed() {
  DebugPrint(1, "Codec Operation failed\n");
  return RVCODEC_ERROR_OPERATION_FAILED;
}

RVResult CRVIBPCodec::SetInputOutputDataFormats(IDataFormat* input, IDataFormat* output) {
  try {
    return SetInputOutputDataFormatsUnguarded(input, output);
  } catch (...) {
    return OperationFailed();
  }
}

RVResult CRVIBPCodec::SetInputOutputDataFormatsUnguarded(IDataFormat* input, IDataFormat* output) {
  if (!input || !output) return RVCODEC_ERROR_INVALID_PARAMETER;
  if (input->IsValid() != 1) return RVCODEC_ERROR_INVALID_DATA_FORMAT;
  if (output->IsValid() != 1) return RVCODEC_ERROR_INVALID_DATA_FORMAT;
  _komBool inputCompressed = static_cast<_komBool>(0x7FFFFFFF);
  _komBool outputCompressed = static_cast<_komBool>(0x7FFFFFFF);
  input->GetValue(PropKey_IsCompressed, &inputCompressed);
  output->GetValue(PropKey_IsCompressed, &outputCompressed);
  const bool decoding = inputCompressed == komTrue;
  if (decoding == (outputCompressed == komTrue)) {
    DebugPrint(1, "SetInputOutputDataFormats: Invalid Codec operation\n");
    return RVCODEC_ERROR_INVALID_PARAMETER;
  }
  IDataFormat* const compressed = decoding ? input : output;
  IDataFormat* const uncompressed = decoding ? output : input;

  // The hooks see the new operation. A failed encode configuration puts the
  // previous one back, so the object never encodes with a transmogrifier
  // set up for decoding.
  const CodecOperation_t previous = operation;
  operation = CodecOperation_t{decoding ? 2u : 1u};
  auto fail = [&](const char* message, RVResult r) {
    if (!decoding) operation = previous;
    DebugPrint(1, message);
    return r;
  };
  if (decoding) {
    if (const RVResult r = TranslateDecodeParameters(compressed, uncompressed); r != RVCODEC_SUCCESSFUL)
      return fail("Translate Decode Parameters could not be done.\n", r);
  } else {
    if (const RVResult r = TranslateEncodeParameters(compressed, uncompressed); r != RVCODEC_SUCCESSFUL)
      return fail("Translate Encode Parameters could not be done.\n", r);
  }
  if (const RVResult r = ConfigureCodec(); r != RVCODEC_SUCCESSFUL) return fail("Configure Codec Failed.\n", r);
  // A hook that answers 0 without a transmogrifier breaks its contract;
  // refuse rather than dereference null.
  if (!transmogrifier) return fail("Configure Codec Failed.\n", RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED);
  if (const RVResult r = transmogrifier->SetDataFormats(compressed, uncompressed, operation); r != RVCODEC_SUCCESSFUL)
    return fail("Transmogrifier Set Data Formats Failed.\n", r);
  return RVCODEC_SUCCESSFUL;
}

RVResult CRVIBPCodec::DecodeFrame(IBufferDescriptor* compressed1, IBufferDescriptor* compressed2,
                                  IBufferDescriptor* reference1, IBufferDescriptor* reference2,
                                  IBufferDescriptor* intermediate, IBufferDescriptor* output, u32 decodeMask) {
  try {
    return DecodeFrameUnguarded(compressed1, compressed2, reference1, reference2, intermediate, output, decodeMask);
  } catch (...) {
    return OperationFailed();
  }
}

RVResult CRVIBPCodec::DecodeFrameUnguarded(IBufferDescriptor* compressed1, IBufferDescriptor* compressed2,
                                           IBufferDescriptor* reference1, IBufferDescriptor* reference2,
                                           IBufferDescriptor* intermediate, IBufferDescriptor* output, u32 decodeMask) {
  if (!compressed1 || !compressed2 || !reference1 || !reference2 || !intermediate || !output) {
    DebugPrint(1, "Invalid buffer descriptors\n");
    return RVCODEC_ERROR_INVALID_PARAMETER;
  }
  if (!transmogrifier) {
    DebugPrint(1, "Transmogrifer not initialized\n");
    return RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED;
  }
  if (operation == 1) return RVCODEC_ERROR_NOT_SUPPORTED;
  if (operation != 2) {
    DebugPrint(1, "Invalid Codec operation\n");
    return RVCODEC_ERROR_INVALID_OPERATION;
  }
  // Dereferenced through the smart pointer: an empty one throws to the guard.
  IBufferDescriptor* const codec = &*codecBufferDescriptor;
  if (const RVResult r = transmogrifier->TransformUncompressedToCodecInput(output, codec); r != RVCODEC_SUCCESSFUL) {
    DebugPrint(1, "Transform uncompressed to codec input could not be done.\n");
    return r;
  }
  if (const RVResult r =
          DecodeFrameInternal(compressed1, compressed2, reference1, reference2, intermediate, codec, decodeMask);
      r != RVCODEC_SUCCESSFUL) {
    DebugPrint(1, "Decode frame failed.\n");
    return r;
  }
  if (const RVResult r = transmogrifier->TransformCodecOutputToUncompressed(codec, output); r != RVCODEC_SUCCESSFUL) {
    DebugPrint(1, "Transform codec output to uncompressed could not be done.\n");
    return r;
  }
  return RVCODEC_SUCCESSFUL;
}

RVResult CRVIBPCodec::ProcessStream(IBufferDescriptor* input, IBufferDescriptor* output) {
  try {
    return ProcessStreamUnguarded(input, output);
  } catch (...) {
    return OperationFailed();
  }
}

RVResult CRVIBPCodec::ProcessStreamUnguarded(IBufferDescriptor* input, IBufferDescriptor* output) {
  if (!input || !output) {
    DebugPrint(1, "Invalid buffer descriptors\n");
    return RVCODEC_ERROR_INVALID_PARAMETER;
  }
  if (!transmogrifier) {
    DebugPrint(1, "Transmogrifer not initialized\n");
    return RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED;
  }
  if (operation == 2) {
    // An empty codec-side descriptor throws here, to the guard.
    IBufferDescriptor* const codec = &*codecBufferDescriptor;
    if (const RVResult r = transmogrifier->TransformUncompressedToCodecInput(output, codec); r != RVCODEC_SUCCESSFUL) {
      DebugPrint(1, "Transform uncompressed to codec input could not be done.\n");
      return r;
    }
    // A decode that fails before it writes a status must not leave the
    // last call's behind: that would say a picture was shown.
    codecBufferDescriptor->SetValue(PropKey_BufferStatus, BD_BufferStatus_t{64});
    const RVResult decoded = DecodeStream(input, codec);
    BD_BufferStatus_t status{0};
    codecBufferDescriptor->GetValue(PropKey_BufferStatus, &status);
    const u32 shown = static_cast<u32>(status);
    if (decoded != RVCODEC_SUCCESSFUL) {
      DebugPrint(1, "Decode Stream failed.\n");
      // A picture decoded with damage is written all the same: the host is
      // told, and gets it fitted, beside the failure.
      if (shown != 8 && shown != 16 && shown != 32 && shown != 128) {
        output->SetValue(PropKey_BufferStatus, BD_BufferStatus_t{64});
        return decoded;
      }
    }
    // The host's raster is fitted only when the call may show a picture: a
    // small chunk that completes none (64) would otherwise redo the whole
    // widening or line move of the last one. A 16 is fitted: the flush
    // writes the last anchor with it.
    const bool nothingShown = shown == 64;
    const RVResult fitted =
        nothingShown ? RVCODEC_SUCCESSFUL : transmogrifier->TransformCodecOutputToUncompressed(codec, output);
    // The stream status reaches the host whether or not the picture fitted.
    output->SetValue(PropKey_BufferStatus, status);
    if (fitted != RVCODEC_SUCCESSFUL) {
      DebugPrint(1, "Transform codec output to uncompressed could not be done.\n");
      return fitted;
    }
    return decoded;
  }
  if (operation == 1) {
    IBufferDescriptor* const codec = &*codecBufferDescriptor;
    if (const RVResult r = transmogrifier->TransformUncompressedToCodecInput(input, codec); r != RVCODEC_SUCCESSFUL) {
      DebugPrint(1, "Transform uncompressed to codec input could not be done.\n");
      return r;
    }
    if (const RVResult r = EncodeFrame(codec, output); r != RVCODEC_SUCCESSFUL) {
      DebugPrint(1, "Encode frame failed.\n");
      return r;
    }
    return RVCODEC_SUCCESSFUL;
  }
  DebugPrint(1, "Invalid Codec operation\n");
  return RVCODEC_ERROR_INVALID_OPERATION;
}

RVResult CRVIBPCodec::Preset(IRVUnknown* sample, IDataFormat* compressedFormat) {
  try {
    const RVResult r = PresetInternal(sample, compressedFormat);
    if (r != RVCODEC_SUCCESSFUL) DebugPrint(1, "Preset Internal failed.\n");
    return r;
  } catch (...) {
    return OperationFailed();
  }
}

RVResult CRVIBPCodec::FlushBuffers(u32 flag) {
  try {
    const RVResult r = flag != 0 ? FlushBuffersInternal(flag) : FlushBuffersInternal();
    if (r != RVCODEC_SUCCESSFUL) DebugPrint(1, "FlushBuffersInternal failed.\n");
    return r;
  } catch (...) {
    return OperationFailed();
  }
}
