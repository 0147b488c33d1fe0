/*
 * Builds the detector the settings ask for, spandsp only when chosen and the Goertzel detector for
 * any other kind, and names each kind.
 */
#include "decoder/DtmfDetector.h"

#include "decoder/DtmfGoertzelDetector.h"
#include "decoder/DtmfSpandspDetector.h"

namespace tonalog {

std::unique_ptr<DtmfDetector> makeDtmfDetector(const DtmfSettings& settings) {
  if (settings.kind == DtmfDetectorKind::Spandsp) return std::make_unique<DtmfSpandspDetector>(settings);
  return std::make_unique<DtmfGoertzelDetector>(settings);
}

std::string dtmfDetectorName(DtmfDetectorKind kind) {
  return kind == DtmfDetectorKind::Spandsp ? "spandsp" : "goertzel";
}

}  // namespace tonalog
