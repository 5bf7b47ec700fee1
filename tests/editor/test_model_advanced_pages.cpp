// Where the two advanced pages part ways on one shared page: the minimum-separation angle of a
// disabled page is shown again from the model on the ellipse page, and left as it was on the
// geometric page.
#include "editor/models/model_control_advanced.h"
#include "editor/shapes/shape_ellipse_model_advanced.h"
#include "test_shape_pages_support.h"

namespace {

using zkeltest::kEllipseKind;

struct GeometricPage {
  using Page = CModelControlAdvanced;
  static constexpr zwin::UINT kTemplate = kModelAdvancedTemplate;
  static constexpr bool kFollowsWhileDisabled = false;
};
struct EllipsePage {
  using Page = CShapeEllipseModelControlAdvanced;
  static constexpr zwin::UINT kTemplate = kEllipseModelAdvancedTemplate;
  static constexpr bool kFollowsWhileDisabled = true;
};

template <class Case>
class SeparationAngleTest : public zkeltest::ShapePageTest<typename Case::Page> {};
using Cases = ::testing::Types<GeometricPage, EllipsePage>;
TYPED_TEST_SUITE(SeparationAngleTest, Cases);

TYPED_TEST(SeparationAngleTest, ADisabledAngleFollowsTheModelOnlyOnTheEllipsePage) {
  this->MakeContext(kEllipseKind);
  this->document_.inquireOnly = 1;
  this->OpenPage(TypeParam::kTemplate);
  const int angle = CModelAdvancedPage::kSeparationAngle;
  ASSERT_FALSE(this->Enabled(angle));
  const std::u16string before = this->Text(angle);
  ZkelControlDouble(this->document_.contextId, 0, Z_MIN_SEPARATION_ANGLE, 33.0);
  this->page_->Refresh(false);
  // The other separations follow on both pages.
  ZkelControlDouble(this->document_.contextId, 0, Z_MIN_SEPARATION_X, 44.0);
  this->page_->Refresh(false);
  EXPECT_EQ(this->Text(CModelAdvancedPage::kSeparationX).substr(0, 2), u"44");
  if (TypeParam::kFollowsWhileDisabled)
    EXPECT_EQ(this->Text(angle).substr(0, 2), u"33");
  else
    EXPECT_EQ(this->Text(angle), before);
}

}  // namespace
