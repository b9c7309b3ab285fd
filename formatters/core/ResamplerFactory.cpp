// DCTFactory's resampler creator, defined beside the resamplers so that dct/
// never depends on the formatter library.
#include "dct/DCTFactory.h"
#include "formatters/core/ResamplerDraft.h"
#include "formatters/core/ResamplerQuality.h"

CResampler* DCTFactory::CreateResampler(u32 kind) {
  CResampler* r;
  if (kind == 1) {
    r = useBase ? static_cast<CResampler*>(new CBaseQualityPolyLine) : new COptQualityPolyLine;
  } else {
    r = useBase ? static_cast<CResampler*>(new CBaseDraftPolyLine) : new COptiDraftPolyLine;
  }
  // Without all of its work buffers a resampler cannot do its line work;
  // callers treat null as a failed set-up.
  if (!r->valid) {
    delete r;
    return nullptr;
  }
  return r;
}
