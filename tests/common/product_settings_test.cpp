/*
 * Tests ProductSettings reading an option file, where values are taken by the position of the
 * root's child elements and not by their names. Load returns true with seven or eight values and
 * false with three or five, or when the file is missing, empty or not well-formed XML. In those
 * broken cases every getter tested is empty. The fifth value is the update base and comes back
 * with "-update.xml" appended; without it the update location is empty. A separate test covers the
 * process-wide pointer set and read through SetProductSettings and GetProductSettings.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "common/product_settings.h"

namespace {

class OptionFile : public ::testing::Test {
protected:
    // Overwrites the fixture's option.cfg, builds a fresh object on it, and stores Load's result
    // through loaded. The caller owns the returned object.
    std::unique_ptr<ProductSettings> Read(const std::string& xml, bool* loaded)
    {
        WriteAll(dir_ / "option.cfg", xml);
        std::unique_ptr<ProductSettings> option(
            new ProductSettings(wxString::FromUTF8((dir_ / "option.cfg").c_str())));
        *loaded = option->Load();
        return option;
    }
    TempDir dir_;
};

}  // namespace

// The getters map to positions one to seven: help, site, support, company, update base, home,
// product. The getter names differ from the element names, for example the second element feeds
// GetSiteUrl.
TEST_F(OptionFile, SevenValuesByPosition)
{
    bool loaded = false;
    auto option = Read("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<option>\n"
                       "  <help>http://example.invalid/help</help>\n"
                       "  <buy>http://example.invalid/buy</buy>\n"
                       "  <support>http://example.invalid/support</support>\n"
                       "  <code>TSRN</code>\n"
                       "  <update>http://example.invalid/revenna</update>\n"
                       "  <home>http://example.invalid/</home>\n"
                       "  <channel>web</channel>\n"
                       "</option>\n",
                       &loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(option->GetHelpUrl(), "http://example.invalid/help");
    EXPECT_EQ(option->GetSiteUrl(), "http://example.invalid/buy");
    EXPECT_EQ(option->GetSupportUrl(), "http://example.invalid/support");
    EXPECT_EQ(option->GetCompany(), "TSRN");
    EXPECT_EQ(option->GetUpdateUrl(), "http://example.invalid/revenna-update.xml");
    EXPECT_EQ(option->GetHomeUrl(), "http://example.invalid/");
    EXPECT_EQ(option->GetProduct(), "web");
}

// Element names are not looked at, only positions.
TEST_F(OptionFile, NamesDoNotMatter)
{
    // With eight children Load still succeeds, and the first seven positions map as usual.
    bool loaded = false;
    auto option =
        Read("<r><a>1</a><a>2</a><a>3</a><a>4</a><a>5</a><a>6</a><a>7</a><a>8</a></r>", &loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(option->GetHelpUrl(), "1");
    EXPECT_EQ(option->GetSupportUrl(), "3");
    EXPECT_EQ(option->GetUpdateUrl(), "5-update.xml");
    EXPECT_EQ(option->GetHomeUrl(), "6");
    EXPECT_EQ(option->GetProduct(), "7");
}

TEST_F(OptionFile, FewerValuesKeepWhatIsThere)
{
    // loaded starts true so the test proves Load set it to false. With three values, positions one
    // and three are still read.
    bool loaded = true;
    auto option = Read("<r><a>help</a><b>two</b><c>support</c></r>", &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(option->GetHelpUrl(), "help");
    EXPECT_EQ(option->GetSupportUrl(), "support");
    EXPECT_EQ(option->GetUpdateUrl(), "");  // no fifth value: no update location at all
    EXPECT_EQ(option->GetHomeUrl(), "");
}

TEST_F(OptionFile, FiveValuesGiveUpdateLocation)
{
    bool loaded = true;
    // Empty elements still count as positions: help is empty while the fifth value still yields an
    // update URL with the suffix.
    auto option = Read("<r><a/><a/><a/><a/><a>http://127.0.0.1/x</a></r>", &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(option->GetUpdateUrl(), "http://127.0.0.1/x-update.xml");
    EXPECT_EQ(option->GetHelpUrl(), "");
}

TEST_F(OptionFile, MissingOrBrokenFileLeavesEverythingEmpty)
{
    // The cases are an empty file, non-XML text, an unclosed root, and a declaration with no root
    // element.
    const char* broken[] = {"", "not xml", "<r><a>1</a>", "<?xml version=\"1.0\"?>"};
    for (const char* xml : broken) {
        bool loaded = true;
        auto option = Read(xml, &loaded);
        EXPECT_FALSE(loaded) << xml;
        EXPECT_EQ(option->GetHelpUrl(), "") << xml;
        EXPECT_EQ(option->GetUpdateUrl(), "") << xml;
        EXPECT_EQ(option->GetHomeUrl(), "") << xml;
    }
    ProductSettings missing(wxString::FromUTF8((dir_ / "none.cfg").c_str()));
    EXPECT_FALSE(missing.Load());
    EXPECT_EQ(missing.GetSupportUrl(), "");
    EXPECT_EQ(missing.GetUpdateUrl(), "");
}

TEST(OptionGlobal, ProcessWideObject)
{
    // Clearing the pointer first keeps the test independent of earlier state. GetProductSettings
    // returns exactly the pointer last set, including nullptr.
    SetProductSettings(nullptr);
    EXPECT_EQ(GetProductSettings(), nullptr);
    ProductSettings* option = new ProductSettings("/nowhere/option.cfg");
    SetProductSettings(option);
    EXPECT_EQ(GetProductSettings(), option);
    SetProductSettings(nullptr);
    EXPECT_EQ(GetProductSettings(), nullptr);
}
