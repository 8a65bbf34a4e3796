// Run-time class information of the skinned controls: each control made
// straight on wxControl is registered under its own name with a default
// factory; subclasses that add no events share their base's information.
#include <memory>

#include <gtest/gtest.h>

#include "ui/widgets/jt_bitmap_button.h"
#include "ui/widgets/jt_bottom_word_button.h"
#include "ui/widgets/jt_check_button.h"
#include "ui/widgets/jt_disk_radio_button.h"
#include "ui/widgets/jt_radio_button.h"
#include "ui/widgets/jt_tree_ctrl.h"
#include "ui/widgets/jt_word_button.h"
#include "ui/widgets/jt_hyperlink_ctrl.h"
#include "ui/widgets/jt_static_bitmap.h"
#include "ui/widgets/jt_static_text.h"

namespace {

// The class name expected in the registry, and the name of its first base class.
struct Registered {
    const wchar_t* name;
    const wchar_t* base;
};

TEST(ControlRegistrationTest, ClassesAreFoundByNameAndMadeByTheirFactory)
{
    const Registered classes[] = {
        {L"JtBitmapButton", L"wxControl"},        {L"JtWordButton", L"wxControl"},
        {L"JtCheckButton", L"wxControl"},         {L"JtRadioButton", L"wxControl"},
        {L"JtDiskRadioButton", L"JtRadioButton"}, {L"JtTreeCtrl", L"wxTreeCtrl"},
    };
    for (const Registered& r : classes) {
        SCOPED_TRACE(wxString(r.name));
        // Looks the name up in the wxWidgets class registry; null means the class was never
        // registered under that name.
        const wxClassInfo* info = wxClassInfo::FindClass(r.name);
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->GetBaseClass1(), nullptr);
        EXPECT_STREQ(info->GetBaseClassName1(), r.base);
        // CreateObject uses the registered default factory, and the unique_ptr frees the object
        // through wxObject's virtual destructor.
        std::unique_ptr<wxObject> made(info->CreateObject());
        ASSERT_NE(made, nullptr);
        // The made object reports the same name, so it is an instance of that class and not of a
        // base.
        EXPECT_STREQ(made->GetClassInfo()->GetClassName(), r.name);
    }
}

TEST(ControlRegistrationTest, SubclassesWithoutEventsShareTheirBasesInformation)
{
    JtBottomWordButton tool_button;
    // The subclass reports its base's name, and its own name is not in the registry.
    EXPECT_STREQ(tool_button.GetClassInfo()->GetClassName(), L"JtWordButton");
    EXPECT_EQ(wxClassInfo::FindClass("JtBottomWordButton"), nullptr);
    // The restyled static controls keep the information of what they restyle.
    JtStaticText text;
    JtStaticBitmap picture;
    JtHyperLinkCtrl link;
    // The static text and picture report the generic wxWidgets class they build on.
    EXPECT_STREQ(text.GetClassInfo()->GetClassName(),
                 wxCLASSINFO(wxGenericStaticText)->GetClassName());
    EXPECT_STREQ(picture.GetClassInfo()->GetClassName(),
                 wxCLASSINFO(wxGenericStaticBitmap)->GetClassName());
    // The link is only checked for being some wxControl.
    EXPECT_TRUE(link.IsKindOf(wxCLASSINFO(wxControl)));
    EXPECT_EQ(wxClassInfo::FindClass("JtStaticText"), nullptr);
    EXPECT_EQ(wxClassInfo::FindClass("JtHyperLinkCtrl"), nullptr);
    EXPECT_TRUE(picture.HasTransparentBackground());
}

}  // namespace
