/*
 * Settles the effective units first, then the units the values are really in, and asks for a
 * conversion only when the two differ and the calibration can convert. A missing calibration is
 * noted along the way and reported once at the end. The host's answer about it is cached for the
 * call.
 */
#include "foundation/output_units.h"

#include "zor/calibration.h"
#include "zor/errors.h"

namespace {

// Item 4 of the calibration inquiry (can the calibration convert), asked on first need only.
class CCalibrationPresence {
 public:
  explicit CCalibrationPresence(zor::ZorId calibration) : m_calibration(calibration) {}

  bool Present() {
    if (!m_asked) {
      m_present = zor::InquireCalibration(m_calibration, 4) != 0;
      m_asked = true;
    }
    return m_present;
  }

 private:
  zor::ZorId m_calibration;
  bool m_asked = false;
  bool m_present = false;
};

}  // namespace

bool ZkelResultCalibrationError(zor::ZorInt64 functionCode, zor::ZorId calibration,
                                zor::ZorInt64 outputUnits, zor::ZorInt64 requestedUnits,
                                zor::ZorInt64 heldUnits) {
  CCalibrationPresence calibrationPresence(calibration);

  // Effective units.
  zor::ZorInt64 effective = 0;
  if (requestedUnits == kOutputUnitsPixel || requestedUnits == kOutputUnitsWorld) {
    effective = requestedUnits;
  } else if (requestedUnits == kOutputUnitsFollowCalibration) {
    effective = calibrationPresence.Present() ? kOutputUnitsWorld : kOutputUnitsPixel;
  } else if (outputUnits == kOutputUnitsFollowCalibration) {
    // Inquires item 19 rather than the cached item 4, so world can be chosen here and still be
    // found missing below.
    effective = zor::InquireCalibration(calibration, 19) == 1
                    ? kOutputUnitsWorld
                    : kOutputUnitsPixel;
  } else {
    effective = outputUnits;
  }

  bool calibrationMissing = effective == kOutputUnitsWorld && !calibrationPresence.Present();

  // Units the values are actually in: world values without a calibration are pixel values.
  zor::ZorInt64 actual = heldUnits;
  // Example without a calibration: held 8192 counts as 4096, so a request for 4096 needs no
  // conversion and reports nothing, while a request for 8192 reports the error.
  if (heldUnits == kOutputUnitsWorld && !calibrationPresence.Present()) actual = kOutputUnitsPixel;

  bool convert = false;
  if (effective != actual) {
    if (calibrationPresence.Present()) {
      convert = true;
    } else {
      calibrationMissing = true;
    }
  }

  if (calibrationMissing) {
    zor::ReportError(functionCode, 21002, u"Invalid operation.",
                     u"Cannot convert this result to requested output units because a calibration "
                     u"is not available.",
                     0, 0);
  }
  // Still false after the error, since convert is set only when the calibration is present.
  return convert;
}
