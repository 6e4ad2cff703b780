/*
 * Builds a page of fixed content: an introduction, five links into the web account, a login hint
 * and a faded picture. The constructor creates and lays out all of it, so init_page only sets the
 * title, the service bar and the info zone. User actions then arrive through gui_event, which lets
 * the shared life-cycle helper answer first and maps the remaining clicks it knows to other pages.
 */
#include "AccountPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>

#include "page_head.h"
#include "yb_env.h"
#include "yb_gLifeStep.h"
#include "yb_gEvent.h"
#include "yb_gFrame.h"
#include "yb_gGenericObject.h"
#include "yb_gImage.h"
#include "yb_gInfoZone.h"
#include "yb_gLabel.h"
#include "yb_gListButton.h"
#include "yb_gMultiLabel.h"
#include "yb_gServiceBar.h"
#include "yb_log.h"
#include "page_paths.h"
#include "gui_states.h"

namespace {

// The icon of a link: the resource fitted into 50 x 50, its proportions kept.
yb_gLabel* link_icon(QWidget* parent, const char* resource) {
    // An image of 50 x 50 or less keeps its size; 64 x 32 is reduced, because one side too long is
    // enough. A resource that fails to load has width and height 0, skips the reduction and leaves
    // the icon blank.
    auto* icon = new yb_gLabel(parent, QStringLiteral("icon"), QString());
    QImage image(QString::fromLatin1(resource));
    if (image.width() > 50 || image.height() > 50) image = yb_gImage::reduced_image(image, 50, 50);
    icon->setPixmap(QPixmap::fromImage(image));
    return icon;
}

}  // namespace

AccountPage::AccountPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    static const char* const kName = "AccountPage::AccountPage";
    YB_LOG_AS(kName, 8, "Entering");
    // The group cannot be changed from this page.
    page_head(this, &psb_info, &piz_info,
              {tr("My web account"), use_devices() ? tr("My devices") : tr("Coming soon ..."), 1, true});

    pf_account = new yb_gFrame(this, QStringLiteral("pf_account"));
    pml_info = new yb_gMultiLabel(pf_account, QStringLiteral("pml_info"), QString());
    pml_info->set_text(tr("To set up or modify your profil, you must connect on your online Kelno "
                          "account. You'll get below few quick links to realize main operations. "));
    auto* links = new yb_gFrame(this, QStringLiteral("pp_first"));
    links->setFrameShape(QFrame::StyledPanel);
    links->setFrameShadow(QFrame::Raised);
    links->setLineWidth(3);
    links->setStyleSheet(QStringLiteral(
        "yb_gFrame {border-radius: 6px; border: 1px inset gray;background-color: white; }"));

    // The base address is translatable, so a translation can point all five links elsewhere; the
    // paths appended to it, /en/ included, stay fixed.
    const QString site = tr("https://kelno.example");
    // labels and anchors run in step: the member at entry i receives the text at entry i, so both
    // must be reordered together.
    yb_gMultiLabel** labels[] = {&pml_links_1, &pml_links_2, &pml_links_3, &pml_links_4,
                                 &pml_links_5};
    const QString anchors[] = {
        tr("<a href=\"%1\">invite a friend</a>").arg(site + QStringLiteral("/en/Kelno/account/invite?sendto=")),
        tr("<a href=\"%1\">create a group</a>").arg(site + QStringLiteral("/en/Kelno/account/group")),
        tr("<a href=\"%1\">modify your profil</a>").arg(site + QStringLiteral("/en/Kelno/account/profile")),
        tr("<a href=\"%1\">create or modify a storage space</a>").arg(site + QStringLiteral("/en/Kelno/account/host")),
        tr("<a href=\"%1\">and more</a>").arg(site + QStringLiteral("/en/Kelno/account")),
    };
    // This loop must run before places is built, because places copies the pointers stored here.
    // Adding the labels to the grid later makes links their parent instead of pf_account.
    for (int i = 0; i < 5; ++i) {
        auto* label = new yb_gMultiLabel(pf_account, QStringLiteral("pml_links_%1").arg(i + 1), QString());
        // A clicked link opens in the desktop's browser, or the status bar says none could.
        route_links(label);
        label->set_text(anchors[i]);
        *labels[i] = label;
    }

    auto* grid = new QGridLayout(links);
    grid->setHorizontalSpacing(10);
    // column is the text's column and the icon goes one to its left: pml_links_4 at column 3 has
    // its icon in column 2.
    const struct {
        yb_gMultiLabel* label;
        const char* icon;
        int row, column;
        bool centred;
    } places[] = {
        {pml_links_1, ":/images/kelno_user2.png", 0, 1, false},
        {pml_links_4, ":/images/devices/md.png", 0, 3, false},
        {pml_links_2, ":/images/kelno_group.png", 1, 1, false},
        {pml_links_5, ":/images/kelno_more.png", 1, 3, true},
        {pml_links_3, ":/images/kelno_profile.png", 2, 1, false},
    };
    for (const auto& p : places) {
        grid->addWidget(link_icon(links, p.icon), p.row, p.column - 1);
        if (p.centred) p.label->setAlignment(Qt::AlignCenter);
        grid->addWidget(p.label, p.row, p.column);
    }
    grid->setColumnStretch(1, 10);
    grid->setColumnStretch(3, 10);

    auto* logo = new yb_gLabel(pf_account, QStringLiteral("pml_logo"), QString());
    logo->setPixmap(QPixmap::fromImage(QImage(QStringLiteral(":images/kelno_user.png"))
                                           .scaled(15, 15, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    pml_hint = new yb_gMultiLabel(pf_account, QStringLiteral("pml_hint"), QString());
    pml_hint->set_text(tr("You can login on your Kelno account from anywhere in this program by "
                          "clicking in the user icon at the bottom of the screen."));
    auto* hint = new QHBoxLayout;
    hint->addWidget(logo, 0);
    hint->addWidget(pml_hint, 10);

    // The picture, faded into the frame's background.
    auto* picture = new yb_gLabel(pf_account, QStringLiteral("pl_image"), QString());
    // The blend colour is read once, here; the picture does not follow a later palette change.
    QColor background = pf_account->palette().color(QPalette::Window);
    const QImage web = yb_gImage::reduced_image(QStringLiteral(":images/pictures/web.jpg"), 200, 200);
    picture->setPixmap(QPixmap::fromImage(yb_gImage::opacity(web, 180, background)));
    // The picture takes the room left over (its row stretches) and never makes the window
    // grow past its 600 x 660: on less room it shows its middle part.
    picture->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    picture->setMinimumSize(0, 0);

    auto* account = new QGridLayout(pf_account);
    account->setSpacing(10);
    account->setContentsMargins(2, 10, 2, 10);
    account->setRowMinimumHeight(0, 20);
    account->addWidget(pml_info, 1, 0, 1, -1);
    account->addWidget(links, 2, 0, 1, -1);
    account->addWidget(picture, 3, 0, 1, -1, Qt::AlignCenter);
    account->addLayout(hint, 4, 0, 1, -1);
    account->setRowStretch(3, 10);
    account->setColumnMinimumWidth(0, 20);
    account->setColumnStretch(1, 10);

    lay_out_head(psb_info, piz_info, pf_account);
    setButtons();
    YB_LOG_AS(kName, 8, "Normal end");
}

// Nothing is freed by hand: the widgets and layouts made in the constructor go with their Qt
// parents.
AccountPage::~AccountPage() {
    YB_LOG_AS("AccountPage::~AccountPage", 8, "Entering");
    YB_LOG_AS("AccountPage::~AccountPage", 8, "Normal end");
}

// Only the preference's presence counts, not its value. The caption chosen in the constructor
// keeps the answer it got then.
bool AccountPage::use_devices() {
    return getpref("USE_DEVICES") != nullptr;
}

// Sets all three outright, so it can run again whatever service was selected before.
bool AccountPage::init_page() {
    set_window_title(tr("Manage my account"));
    psb_info->select_service(SERVICE_ACCOUNT);
    piz_info->reset();
    return true;
}

void AccountPage::first_init_page() {
    YB_LOG_AS("AccountPage::first_init_page", 8, "Entering");
    YB_LOG_AS("AccountPage::first_init_page", 8, "Normal end");
}

bool AccountPage::gui_event(QObject*, int code, QObject* arg) {
    YB_LOG_AS("AccountPage::gui_event", 8, "Entering (%d)", code);
    bool answer = true;
    // answer is used only when the helper returns true; every other code ends in true, including
    // those not handled here.
    if (yb_gLife_own_steps(this, code, &answer, yb_gLifeClose::application)) return answer;
    switch (code) {
        case YB_GINFOZONE_SISTER:
            // Read at each click: its presence now decides.
            if (use_devices()) open_page(page_path::device, nullptr, 1);
            break;
        case YB_GSERVICEBAR_SERVICE: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            // intValue is read only for kind 1; a null argument, another type or another kind
            // gives 0.
            const int service = value && value->kind == 1 ? value->intValue : 0;
            // SERVICE_ACCOUNT has no branch, because init_page selects it as this page's own
            // service: choosing it opens nothing.
            if (service == SERVICE_BACKUP) open_page(page_path::browse, nullptr, 1);
            if (service == SERVICE_SHARING) open_page(page_path::subscription, nullptr, 1);
            break;
        }
        default:
            break;
    }
    return true;
}
