/*
 * Turns warning codes into fixed texts and answers the inquire, default, validate and control
 * requests on one double setting. The exchange keeps no state of its own: it works on the caller's
 * value and on the caller's list of explicit types, which have to stay in step. The request bits
 * are tested in a fixed order, and the first test that applies decides the answer.
 */
#include "settings/warnings.h"

#include "foundation/parameter.h"

namespace {

constexpr const char16_t* kWarningNames[kWarningNameCount] = {
    u"Not a warning",
    u"Poor geometric model",
    u"High geometric complexity",
    u"Model has unstable angle",
    u"Model has unstable scale",
    u"Model has unstable position",
    u"Better score found out of angle range",
    u"Better score found out of scale range",
    u"Better score found out of search region",
    u"Poor geometric target",
    u"Match ended because of time out.",
    u"Search outside the target image.",
    u"Model initially defined with no calibration.",
    u"User first level cannot be used.",
};

}  // namespace

const char16_t* WarningName(std::int64_t code) noexcept {
  return code >= 0 && code < kWarningNameCount ? kWarningNames[code] : nullptr;
}

void InitWarningNames(CObjArray<CWideString>* names) {
  names->SetSize(kWarningNameCount);
  for (std::int64_t code = 0; code < kWarningNameCount; ++code) (*names)[code] = kWarningNames[code];
}

int ExchangeDoubleSetting(void* /*object*/, double* current, double* value, bool valid,
                          CControlIdList* explicitSettings, std::int32_t mode, std::int64_t controlType,
                          double defaultValue) noexcept {
  if ((mode & (kExchangeValidate | kExchangeControl)) != 0 && !valid) return kExchangeInvalidValue;
  if ((mode & kExchangeInquire) != 0) {
    *value = explicitSettings->Contains(controlType) ? *current : kValueDefaultDouble;
    return kExchangeDone;
  }
  if ((mode & kExchangeInquireDefault) != 0) {
    *value = defaultValue;
    return kExchangeDone;
  }
  // A validate request with an accepted value ends here, and the supported bit decides its answer:
  // mode 0x03 gives 0, mode 0x02 alone gives 7.
  if ((mode & kExchangeControl) == 0) {
    return (mode & kExchangeSupported) != 0 ? kExchangeDone : kExchangeNotSupported;
  }
  if (explicitSettings->Contains(controlType)) {
    if (*value != kValueDefaultDouble) {
      if (*value == *current) return kExchangeDone;
      *current = *value;
      return kExchangeChanged;
    }
    explicitSettings->Remove(controlType);
    *current = defaultValue;
    return kExchangeChanged;
  }
  if (*value == kValueDefaultDouble) return kExchangeDone;
  // The type is listed even when the value equals the current one, so the setting stops counting
  // as default and the answer is still changed.
  explicitSettings->Add(controlType);
  *current = *value;
  return kExchangeChanged;
}
