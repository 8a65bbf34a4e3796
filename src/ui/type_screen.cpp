/*
 * Builds and runs the screen where the user picks which kinds of files to look for. Create makes
 * the window through CreateContentScreen, then BuildChildren lays out four check-button cards in a
 * row and a Next word button near the bottom, and RefreshLabels gives them translated text and
 * fonts. Positions, colours and font sizes come from face rectangles looked up by path. Next
 * refuses to go on while no card is ticked; otherwise the screen hides and passes the combined
 * type flags to the navigator, if one is set.
 */
#include "ui/type_screen.h"

#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include "common/image_util.h"
#include "domain/scan_context.h"
#include "theme/face.h"
#include "ui/widgets/jt_check_button.h"
#include "ui/widgets/jt_message_dialog.h"
#include "ui/widgets/jt_skin.h"
#include "ui/widgets/jt_word_button.h"
#include "ui/content_screen.h"

wxIMPLEMENT_DYNAMIC_CLASS(TypeScreen, wxControl);

wxBEGIN_EVENT_TABLE(TypeScreen, wxControl)
    EVT_PAINT(TypeScreen::OnPaint)
    EVT_BUTTON(TypeScreen::ID_NEXT, TypeScreen::OnNext)
wxEND_EVENT_TABLE()

namespace {

// Where the cards sit: All at x 34, then each card 22 pixels after the one
// before it; their labels are drawn this far below the card's top.
constexpr int kFirstCardX = 34;
constexpr int kCardGap = 22;
constexpr int kCardLabelY = 164;
// Next: x of its left edge, and its distance from the bottom.
constexpr int kNextX = 30;
constexpr int kBottomMargin = 10;

// Zero for a missing image, so the row is still laid out with that card taking no width.
int ImageWidth(const char* name)
{
    const wxBitmap image = GetThemeBitmap(name);
    return image.IsOk() ? image.GetWidth() : 0;
}

}  // namespace

TypeScreen::TypeScreen()
    : background_width_(0), background_height_(0), all_(nullptr), photo_(nullptr),
      document_(nullptr), media_(nullptr), next_(nullptr)
{}

bool TypeScreen::Create(wxWindow* parent, const wxBitmap* background, const wxPoint& pos,
                        const wxValidator& validator)
{
    // A null pointer becomes wxNullBitmap, so the screen is created with no background image.
    return Create(parent, background ? *background : wxNullBitmap, pos, validator);
}

bool TypeScreen::Create(wxWindow* parent, const wxBitmap& background, const wxPoint& pos,
                        const wxValidator& validator)
{
    if (!CreateContentScreen(this, parent, background, pos, validator)) return false;
    // BuildChildren crops button backgrounds from background_ and places Next from
    // background_height_, so it runs only once the window exists.
    BuildChildren();
    return true;
}

JtCheckButton* TypeScreen::AddCheckButton(int id, const char* image, int x, int top,
                                          const wxColour& colour)
{
    // For image "photo" this loads image/content/photo-normal.png and
    // image/content/photo-pressed.png.
    const wxBitmap normal = GetThemeBitmap(wxString::Format("image/content/%s-normal.png", image));
    const wxBitmap pressed =
        GetThemeBitmap(wxString::Format("image/content/%s-pressed.png", image));
    const wxSize size = normal.IsOk() ? normal.GetSize() : wxSize(0, 0);
    auto* button = new JtCheckButton;
    button->Create(this, id, normal, pressed, wxPoint(x, top), size);
    // The piece is cut only when both the background and the face are non-empty, so a missing face
    // never crops an empty rectangle.
    if (background_.IsOk() && size.x > 0 && size.y > 0) {
        button->background_piece_ = CropBitmap(background_, x, top, size.x, size.y);
    }
    button->gap_ = 0;
    button->text_y_ = kCardLabelY;
    button->SetForegroundColour(colour);
    return button;
}

void TypeScreen::BuildChildren()
{
    const int top = GetFaceRect("/face/type-window/check-button")->y;
    const wxColour colour = FaceColour(*GetFaceRect("/face/type-window/check-button/textcolour"));

    // Worked example: if each card image is 150 pixels wide, Photo sits at 34 + 22 + 150 = 206,
    // Media at 378 and Document at 550. Media is placed second even though Document is created
    // before it.
    const int photo_x = kFirstCardX + kCardGap + ImageWidth("image/content/photo-normal.png");
    const int media_x = photo_x + kCardGap + ImageWidth("image/content/media-normal.png");
    const int document_x = media_x + kCardGap + ImageWidth("image/content/document-normal.png");
    all_ = AddCheckButton(ID_ALL, "all", kFirstCardX, top, colour);
    photo_ = AddCheckButton(ID_PHOTO, "photo", photo_x, top, colour);
    document_ = AddCheckButton(ID_DOCUMENT, "document", document_x, top, colour);
    media_ = AddCheckButton(ID_MEDIA, "media", media_x, top, colour);
    // All starts ticked, so until the user changes it ChosenTypes returns kEveryKind.
    all_->checked_ = true;

    const wxBitmap big_normal = GetThemeBitmap("image/base/big-normal.png");
    const FaceRect& crop = *GetFaceRect("/face/base-button/big-button-crop");
    next_ = new JtWordButton;
    next_->Create(this, ID_NEXT,
                  wxPoint(kNextX, background_height_ -
                                      (big_normal.IsOk() ? big_normal.GetHeight() : 0) -
                                      kBottomMargin));
    next_->SetImages(big_normal, crop.x, crop.width, GetThemeBitmap("image/base/big-current.png"),
                     GetThemeBitmap("image/base/big-pressed.png"));
    next_->background_mode_ = 0;
    next_->background_[0] = background_;
    next_->SetForegroundColour(
        FaceColour(*GetFaceRect("/face/base-button/big-button-crop/textcolour")));
    next_->text_y_ = crop.y;
    // A longer label can widen Next; this binding lets OnNextSize pull it back inside the screen.
    next_->Bind(wxEVT_SIZE, &TypeScreen::OnNextSize, this);

    RefreshLabels();
}

void TypeScreen::RefreshLabels()
{
    // Called before BuildChildren has run, it does nothing. Once next_ is set, the four cards
    // already exist, so the loop below can dereference them.
    if (next_ == nullptr) return;
    const FaceRect& crop = *GetFaceRect("/face/base-button/big-button-crop");
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.MakeBold();
    font.SetPointSize(crop.height);
    next_->text_y_ = crop.y;
    next_->SetLabelAndFont(wxGetTranslation("Next"), font);

    // The cards keep the bold face set above and only change the point size.
    font.SetPointSize(GetFaceRect("/face/type-window/type-text/font")->height);
    const struct {
        JtCheckButton* button;
        const wxString label;
    } cards[] = {
        {all_, wxGetTranslation("All")},
        {photo_, wxGetTranslation("Photo")},
        {media_, wxGetTranslation("Media")},
        {document_, wxGetTranslation("Document")},
    };
    for (const auto& card : cards) {
        card.button->SetFont(font);
        card.button->label_ = card.label;
        card.button->label_below_ = 1;
        // Repaints without erasing, so the label change shows without a flash of background.
        card.button->Refresh(false);
    }
}

void TypeScreen::OnNextSize(wxSizeEvent& event)
{
    // Skipped so that the usual size handling still takes place.
    event.Skip();
    const wxRect rect = next_->GetRect();
    // The right edge is x + width. Example: a 400-wide background with Next at x 30 and 390 wide
    // gives 420 > 400, so Next moves to x 10; only x changes.
    if (rect.GetRight() + 1 > background_width_) {
        next_->Move(background_width_ - rect.width, rect.y);
    }
}

void TypeScreen::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (background_.IsOk()) dc.DrawBitmap(background_, 0, 0, false);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(GetFaceRect("/face/type-window/tiptext/font")->height);
    dc.SetFont(font);
    dc.SetTextForeground(FaceColour(*GetFaceRect("/face/type-window/tiptext/colour")));
    const wxString tip = wxGetTranslation("To get started,please check Recovery Options below.");
    const wxSize extent = dc.GetTextExtent(tip);
    // Centred on the background, whatever the window's current width.
    dc.DrawText(tip, (background_width_ - extent.x) / 2,
                GetFaceRect("/face/type-window/tiptext/rect")->y);
}

int TypeScreen::ChosenTypes() const
{
    int flags = 0;
    if (photo_->checked_) flags |= kGroupPhotos;
    if (document_->checked_) flags |= kGroupDocuments;
    if (media_->checked_) flags |= kGroupMedia;
    // All overrides the other cards. With Photo and Media ticked and All clear, the result is
    // kGroupPhotos | kGroupMedia, which is 3 by the header's values.
    if (all_->checked_) flags = kEveryKind;
    return flags;
}

bool TypeScreen::AnyKindChosen() const
{
    return all_->checked_ || photo_->checked_ || document_->checked_ || media_->checked_;
}

void TypeScreen::OnNext(wxCommandEvent&)
{
    // No card ticked would mean no kind to look for: the screen stays.
    if (!AnyKindChosen()) {
        JtMessage(this, wxGetTranslation("Choose at least one kind of file first."), wxEmptyString,
                  wxOK | wxICON_INFORMATION);
        return;
    }
    // The screen hides even when there is no navigator to hand the flags to.
    Hide();
    if (navigator_ != nullptr) navigator_->TypesChosen(ChosenTypes());
}
