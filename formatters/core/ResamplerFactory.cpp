// DCTFactory's resampler creator, defined beside the resamplers so that dct/
// never depends on the formatter library.
#include "dct/DCTFactory.h"
#include "formatters/core/ResamplerDraft.h"
#include "formatters/core/ResamplerQuality.h"

#include <new>

CResampler* DCTFactory::CreateResampler(u32 kind) {
  CResampler* r;
  if (kind == 1) {
    r = useBase ? static_cast<CResampler*>(new (std::nothrow) CBaseQualityPolyLine)
                : new (std::nothrow) COptQualityPolyLine;
  } else {
    r = useBase ? static_cast<CResampler*>(new (std::nothrow) CBaseDraftPolyLine)
                : new (std::nothrow) COptiDraftPolyLine;
  }
  // Without all of its work buffers a resampler cannot do its line work;
  // callers treat null as a failed set-up, so running out of memory answers
  // null too rather than throwing through the engine's set-up.
  if (r == nullptr) return nullptr;
  if (!r->valid) {
    delete r;
    return nullptr;
  }
  return r;
}
