// The album page's rights and notification panels in a real backup window against the group
// role of a stand-in on loopback: the rows and the combo box built from the daemon's rights
// and members, the check boxes and what they write, adding and removing users, saving; the
// notification tree, what "Notify" sends and where the page goes after it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "BWMainPage.h"
#include "SMPage.h"
#include "group_scene.h"
#include "yb_gBackupWPages.h"
#include "yb_gCheckBox.h"
#include "yb_gComboBox.h"
#include "yb_gDorv.h"
#include "yb_gGroupBox.h"
#include "yb_gLabel.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gSelBox.h"
#include "yb_gStatusBar.h"
#include "yb_gTextEdit.h"
#include "yb_gToolButton.h"
#include "yb_gViewList.h"
#include "yb_gViewListFS.h"
#include "yb_gViewTree.h"
#include "yb_list.h"
#include "qtsupport.h"

using gt::settle;

namespace {

using Props = std::map<std::string, std::string>;

// The tester (11, this machine's host 501), Bob (12), Carol (13) and Dan (14).
class Scene : public GroupScene {
public:
    Scene()
        : GroupScene({{"tester@example.org", "11", "secret", {"PSEUDO=Tester"}, "501"},
                      {"bob@example.org", "12", "pw", {"PSEUDO=Bob"}, "502"},
                      {"carol@example.org", "13", "pw", {"PSEUDO=Carol"}, "503"},
                      {"dan@example.org", "14", "pw", {"PSEUDO=Dan"}, "504"}}) {}
    // A group of the three with one album of the tester's; the album's id.
    std::string group_with_album(int id, bool collaborative) {
        group(id, "501,502,503", {"11", "12", "13"});
        return album(id, "11", {"NAME=Trip", "ACTIVE=1", collaborative ? "AGROUP=1" : "AGROUP=2"});
    }
};

Scene& scene() { return group_scene<Scene>(); }

// The list argument ("l:...") of a recorded request: its list properties, then its elements.
struct SentList {
    Props props;
    std::vector<Props> elements;
};

SentList sent_list(const std::string& request) {
    SentList out;
    const size_t at = request.find("\tl:");
    if (at == std::string::npos) return out;
    std::vector<std::vector<std::string>> groups(1);
    std::string field;
    bool escaped = false;
    for (size_t i = at + 3; i < request.size() && request[i] != '\t'; ++i) {
        const char c = request[i];
        if (escaped) {
            field += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == ',' || c == ';') {
            groups.back().push_back(field);
            field.clear();
            if (c == ';') groups.emplace_back();
        } else {
            field += c;
        }
    }
    groups.back().push_back(field);
    for (size_t g = 0; g < groups.size(); ++g) {
        Props p;
        for (const std::string& f : groups[g]) {
            const size_t eq = f.find('=');
            if (eq != std::string::npos) p[f.substr(0, eq)] = f.substr(eq + 1);
        }
        if (g == 0)
            out.props = p;
        else
            out.elements.push_back(p);
    }
    return out;
}

// A record-list file of the scene holding the elements (for `reply ... l:@FILE`).
std::string list_file(Scene& s, const std::string& name, const std::vector<Props>& elements) {
    yb_list* list = yb_list_newlist();
    for (const Props& p : elements) {
        yb_elem* e = yb_list_addelem(list, nullptr);
        for (const auto& [k, v] : p) yb_list_addprop(e, k.c_str(), v.c_str());
    }
    const std::string path = s.root / name;
    EXPECT_TRUE(yb_list_write(path.c_str(), list));
    yb_list_del(list);
    return path;
}

Props props_of(yb_elem* e) {
    Props out;
    for (yb_prop* p = e ? e->pprop : nullptr; p; p = p->pnext) out[p->propnom] = p->propval;
    return out;
}

// The rights list's record of a user ("0" the group), empty when none.
Props record_of(yb_list* list, const char* user) {
    return props_of(list ? yb_list_finditem(list, nullptr, "ALBUMRS_USERID", user) : nullptr);
}

// Without the page-side properties and the daemon's record id.
Props rights_only(Props p) {
    for (const char* k : {"LOGIN", "CPNT_TYPE", "GUI_ID", "ALBUMRS_ID"}) p.erase(k);
    return p;
}

// A backup window shown offscreen with its album page.
struct Window {
    Window() {
        win = std::make_unique<yb_gBackupWPages>(nullptr, QStringLiteral("backup"), false);
        main = win->findChild<BWMainPage*>(QStringLiteral("backup_backupmain"));
        page = win->findChild<SMPage*>(QString::fromLatin1(page_path::modification));
        win->show();
    }
    // Opens the page on the album (as "My albums" hands it over) and waits for its requests.
    bool open(const std::string& album, bool collaborative, bool notify = false) {
        yb_elem* e = yb_list_newelem();
        const Props record{{"ALBUM_ID", album},   {"ALBUM_NAME", "Trip"},
                           {"ALBUM_ACTIVE", "1"}, {"ALBUM_AGROUP", collaborative ? "1" : "2"},
                           {"ALBUM_USERID", "11"}};
        for (const auto& [k, v] : record) yb_list_addprop(e, k.c_str(), v.c_str());
        const bool set = page->set_current_elem(e);
        yb_list_free_elem(e);
        if (!set) return false;
        if (notify) page->set_notify_mode();
        page->open_page(SMPage::kPath, nullptr, 1);
        // The opening is posted: the page's own requests go out when it runs.
        return group_scene_wait([&] { return main->currentPage == page; }) && settled_idle();
    }
    bool settled_idle() {
        settle();
        return idle();
    }
    bool idle() {
        return group_scene_wait([&] { return page->is_idle(); });
    }
    // "Modify rights access" and the rights reply.
    bool rights() {
        page->ptb_righs->click();
        return settled_idle();
    }
    QStringList rows() {
        QStringList out;
        QAbstractItemModel* m = page->pvl_users->model();
        for (int r = 0; m && r < m->rowCount(); ++r) out << m->index(r, 0).data().toString();
        return out;
    }
    QStringList combo() {
        QStringList out;
        for (int i = 0; i < page->pco_cr_a->count(); ++i) out << page->pco_cr_a->itemText(i);
        return out;
    }
    // Makes the row of the user's login current (its rights go to the check boxes).
    bool select(const QString& login) {
        const int row = int(rows().indexOf(login));
        if (row < 0) return false;
        page->pvl_users->set_current_index(page->pvl_users->model()->index(row, 0));
        settle();
        return true;
    }
    void click(QAbstractButton* b) {
        b->click();
        settle();
    }
    QString status() {
        auto* zone = win->statusBar->findChild<QLabel*>(win->statusBar->objectName() + QStringLiteral("_dispzone"));
        return zone ? zone->text() : QString();
    }
    QWidget* central() { return page->psb_selbox->central.data(); }
    // The boxes of the modification group as "avrw" letters (upper case: checked).
    QString boxes() {
        QString out;
        const char* letters = "avrw";
        int i = 0;
        for (yb_gCheckBox* b : {page->pcb_cr_all, page->pcb_cr_v, page->pcb_cr_r, page->pcb_cr_w}) {
            const QChar c = QLatin1Char(letters[i++]);
            out += b->isChecked() ? c.toUpper() : c;
        }
        return out;
    }

    std::unique_ptr<yb_gBackupWPages> win;
    BWMainPage* main = nullptr;
    SMPage* page = nullptr;
};

}  // namespace

TEST(AlbumRights, NoRecordStoredGivesTheGroupRowAndSavesIt) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    const std::string album = s.group_with_album(30, true);
    Window w;
    ASSERT_TRUE(w.open(album, true));
    ASSERT_TRUE(w.rights());
    EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pp_crights));
    EXPECT_EQ(w.rows(), QStringList{QStringLiteral("Group")});
    EXPECT_EQ(rights_only(record_of(w.page->rights_list(), "0")),
              (Props{{"ALBUMRS_USERID", "0"}, {"ALBUMRS_VISIBLE", "1"}, {"ALBUMRS_READABLE", "1"},
                     {"ALBUMRS_WRITABLE", "1"}}));
    ASSERT_TRUE(w.select(QStringLiteral("Group")));
    EXPECT_EQ(w.page->pl_cr_rights->text(), QStringLiteral("Default rights granted to the "));
    EXPECT_EQ(w.page->pl_cr_user->text(), QStringLiteral("Group"));
    EXPECT_FALSE(w.page->pl_cr_remove->isVisible());
    EXPECT_EQ(w.boxes(), QStringLiteral("AVRW"));
    // Shown by the program: nothing to save yet.
    EXPECT_FALSE(w.page->ptb_cr_save->isEnabled());
    EXPECT_EQ(w.combo(), (QStringList{QStringLiteral("Bob"), QStringLiteral("Carol")}));
    // The remove link and the Delete key do nothing to the group row.
    EXPECT_TRUE(w.page->remove_album_rights());
    EXPECT_EQ(w.rows(), QStringList{QStringLiteral("Group")});
    // "All" unchecked and checked again by the user: the panel is modified, the rights unchanged.
    w.click(w.page->pcb_cr_all);
    w.click(w.page->pcb_cr_all);
    EXPECT_TRUE(w.page->ptb_cr_save->isEnabled());

    w.click(w.page->ptb_cr_save);
    ASSERT_TRUE(w.settled_idle());
    const auto sent = s.requests("ALBUM_MODIFY_RIGHTS");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("\tu4:30\tu4:" + album + "\t"), std::string::npos) << sent[0];
    const SentList list = sent_list(sent[0]);
    ASSERT_EQ(list.elements.size(), 1u) << sent[0];
    EXPECT_EQ(list.elements[0].count("ALBUMRS_ID"), 0u);
    EXPECT_EQ(list.elements[0].at("ALBUMRS_ALBUMID"), album);
    // The page's own properties travel with the record.
    EXPECT_EQ(list.elements[0].at("LOGIN"), "Group");
    EXPECT_EQ(list.elements[0].at("CPNT_TYPE"), "GROUP");
    EXPECT_EQ(s.shown(album, "RIGHTS"), std::vector<std::string>{"RIGHTS\t0\t1\t1\t1"});
    EXPECT_EQ(w.status(), QStringLiteral("You have successfuly modified album rights"));
    EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pvl_cpnts));
}

TEST(AlbumRights, NotCollaborativeKeepsWritableOut) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    const std::string album = s.group_with_album(31, false);
    Window w;
    ASSERT_TRUE(w.open(album, false));
    ASSERT_TRUE(w.rights());
    EXPECT_FALSE(w.page->pcb_cr_w->isEnabled());
    EXPECT_FALSE(w.page->pcb_cr_a_w->isEnabled());
    EXPECT_TRUE(w.page->pcb_cr_a_all->isChecked());
    ASSERT_EQ(w.combo().value(0), QStringLiteral("Bob"));
    w.click(w.page->ppb_cr_a);
    // The new row is on top; its record has no writable right at all.
    EXPECT_EQ(w.rows(), (QStringList{QStringLiteral("Bob"), QStringLiteral("Group")}));
    EXPECT_EQ(rights_only(record_of(w.page->rights_list(), "12")),
              (Props{{"ALBUMRS_USERID", "12"}, {"ALBUMRS_VISIBLE", "1"}, {"ALBUMRS_READABLE", "1"}}));
    ASSERT_TRUE(w.select(QStringLiteral("Bob")));
    EXPECT_EQ(w.page->pl_cr_user->text(), QStringLiteral("Bob"));
    EXPECT_EQ(w.boxes(), QStringLiteral("AVRw"));
    EXPECT_TRUE(w.page->ptb_cr_save->isEnabled());
    EXPECT_EQ(w.combo(), QStringList{QStringLiteral("Carol")});
    // Unchecking "All" writes every box; checking it again leaves the writable right as it was.
    w.click(w.page->pcb_cr_all);
    EXPECT_EQ(w.boxes(), QStringLiteral("aVRw"));
    EXPECT_EQ(record_of(w.page->rights_list(), "12").at("ALBUMRS_WRITABLE"), "2");
    w.click(w.page->pcb_cr_v);
    w.click(w.page->pcb_cr_all);
    EXPECT_EQ(rights_only(record_of(w.page->rights_list(), "12")),
              (Props{{"ALBUMRS_USERID", "12"}, {"ALBUMRS_VISIBLE", "1"}, {"ALBUMRS_READABLE", "1"},
                     {"ALBUMRS_WRITABLE", "2"}}));
    // Saved, the missing right is stored as not granted.
    w.click(w.page->ptb_cr_save);
    ASSERT_TRUE(w.settled_idle());
    EXPECT_EQ(s.shown(album, "RIGHTS"),
              (std::vector<std::string>{"RIGHTS\t0\t1\t1\t1", "RIGHTS\t12\t1\t1\t2"}));
}

TEST(AlbumRights, ImplicationsChangeTheBoxesAndBothRecords) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    const std::string album = s.group_with_album(32, true);
    s.admin({"album", "rights", album, "13", "1", "2", "2"});
    Window w;
    ASSERT_TRUE(w.open(album, true));
    ASSERT_TRUE(w.rights());
    EXPECT_EQ(w.rows(), (QStringList{QStringLiteral("Carol"), QStringLiteral("Group")}));
    ASSERT_TRUE(w.select(QStringLiteral("Carol")));
    EXPECT_EQ(w.page->pl_cr_rights->text(), QStringLiteral("Rights granted to user "));
    EXPECT_TRUE(w.page->pl_cr_remove->isVisible());
    EXPECT_EQ(w.boxes(), QStringLiteral("aVrw"));
    EXPECT_FALSE(w.page->ptb_cr_save->isEnabled());
    const struct {
        const char* step;
        yb_gCheckBox* SMPage::*box;
        const char* boxes;
        const char* v;
        const char* r;
        const char* wr;
    } kSteps[] = {
        {"check W", &SMPage::pcb_cr_w, "aVRW", "1", "1", "1"},
        {"uncheck V", &SMPage::pcb_cr_v, "avrw", "2", "2", "2"},
        {"check R", &SMPage::pcb_cr_r, "aVRw", "1", "1", "2"},
        {"uncheck R", &SMPage::pcb_cr_r, "aVrw", "1", "2", "2"},
    };
    for (const auto& step : kSteps) {
        w.click(w.page->*step.box);
        EXPECT_EQ(w.boxes(), QString::fromLatin1(step.boxes)) << step.step;
        const Props want{{"ALBUMRS_USERID", "13"},
                         {"ALBUMRS_ALBUMID", album},
                         {"ALBUMRS_VISIBLE", step.v},
                         {"ALBUMRS_READABLE", step.r},
                         {"ALBUMRS_WRITABLE", step.wr}};
        EXPECT_EQ(rights_only(props_of(w.page->pvl_users->get_current_elem())), want) << step.step;
        EXPECT_EQ(rights_only(record_of(w.page->rights_list(), "13")), want) << step.step;
        EXPECT_TRUE(w.page->ptb_cr_save->isEnabled()) << step.step;
    }
    // The group row shown by the program: the boxes follow, nothing written.
    ASSERT_TRUE(w.select(QStringLiteral("Group")));
    EXPECT_EQ(w.boxes(), QStringLiteral("AVRW"));
    EXPECT_EQ(record_of(w.page->rights_list(), "13").at("ALBUMRS_READABLE"), "2");
    // A new display reloads the stored rights and clears the modified flag.
    w.click(w.page->ptb_cr_cancel);
    EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pvl_cpnts));
    ASSERT_TRUE(w.rights());
    EXPECT_FALSE(w.page->ptb_cr_save->isEnabled());
    EXPECT_EQ(rights_only(record_of(w.page->rights_list(), "13")).at("ALBUMRS_WRITABLE"), "2");
    EXPECT_EQ(record_of(w.page->rights_list(), "13").at("ALBUMRS_VISIBLE"), "1");
}

TEST(AlbumRights, RemovedUsersSavingAndFailures) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    const std::string album = s.group_with_album(33, true);
    s.admin({"album", "rights", album, "0", "1", "2", "2"});
    s.admin({"album", "rights", album, "13", "1", "1", "1"});
    Window w;
    ASSERT_TRUE(w.open(album, true));
    ASSERT_TRUE(w.rights());
    EXPECT_EQ(w.combo(), QStringList{QStringLiteral("Bob")});
    // Carol stored, removed: her record stays marked, she is offered again.
    ASSERT_TRUE(w.select(QStringLiteral("Carol")));
    ASSERT_TRUE(w.page->remove_album_rights());
    settle();
    EXPECT_EQ(record_of(w.page->rights_list(), "13").at("REMOVE"), "1");
    EXPECT_EQ(w.combo(), (QStringList{QStringLiteral("Bob"), QStringLiteral("Carol")}));
    EXPECT_TRUE(w.page->ptb_cr_save->isEnabled());
    // Bob added then removed before saving: gone from the list.
    w.page->pco_cr_a->setCurrentIndex(0);
    w.click(w.page->ppb_cr_a);
    ASSERT_EQ(w.rows().value(0), QStringLiteral("Bob"));
    // A later "Add" rebuilds the box without Carol, whose record is still in the list.
    EXPECT_EQ(w.combo(), QStringList{});
    ASSERT_TRUE(w.select(QStringLiteral("Bob")));
    ASSERT_TRUE(w.page->remove_album_rights());
    settle();
    EXPECT_TRUE(record_of(w.page->rights_list(), "12").empty());
    EXPECT_EQ(w.rows(), QStringList{QStringLiteral("Group")});

    w.click(w.page->ptb_cr_save);
    ASSERT_TRUE(w.settled_idle());
    const auto sent = s.requests("ALBUM_MODIFY_RIGHTS");
    ASSERT_FALSE(sent.empty());
    const SentList list = sent_list(sent.back());
    ASSERT_EQ(list.elements.size(), 2u) << sent.back();
    for (const Props& e : list.elements) {
        EXPECT_NE(e.at("ALBUMRS_USERID"), "12");
        if (e.at("ALBUMRS_USERID") == "13") {
            EXPECT_EQ(e.at("REMOVE"), "1");
        }
    }
    EXPECT_EQ(s.shown(album, "RIGHTS"), std::vector<std::string>{"RIGHTS\t0\t1\t2\t2"});
    EXPECT_EQ(w.status(), QStringLiteral("You have successfuly modified album rights"));

    // A refused save stays on the panel.
    ASSERT_TRUE(w.rights());
    w.click(w.page->pcb_cr_all);
    s.admin({"fail", "ALBUM_MODIFY_RIGHTS", "5"});
    w.click(w.page->ptb_cr_save);
    ASSERT_TRUE(w.settled_idle());
    EXPECT_EQ(w.status(), QStringLiteral("Failed to modify album rights"));
    EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pp_crights));
    // A reply record without ALBUMRS_USERID: nothing merged, no row.
    s.admin({"reply", "ALBUM_GET_RIGHTS", "i4:0",
             "l:@" + list_file(s, "no_user.lst", {{{"ALBUMRS_ID", "1"}, {"ALBUMRS_VISIBLE", "1"}}}), "s:ok"});
    w.click(w.page->ptb_cr_cancel);
    ASSERT_TRUE(w.rights());
    EXPECT_EQ(yb_list_count(w.page->rights_list()), 0);
    EXPECT_EQ(w.rows(), QStringList{});
}

namespace {

// The notification panel's tree: the group row and its children's names.
QStringList tree_rows(SMPage* page) {
    QStringList out;
    QAbstractItemModel* m = page->pvt_cpnts->model();
    const QModelIndex group = m->index(0, 0);
    out << group.data().toString();
    for (int r = 0; r < m->rowCount(group); ++r) out << m->index(r, 0, group).data().toString();
    return out;
}

void check_row(SMPage* page, int child) {
    QAbstractItemModel* m = page->pvt_cpnts->model();
    const QModelIndex group = m->index(0, 0);
    const QModelIndex index = child < 0 ? group : m->index(child, 0, group);
    m->setData(index, Qt::Checked, Qt::CheckStateRole);
    settle();
}

}  // namespace

TEST(AlbumNotify, TreeRecipientsChannelsAndWhereThePageGoes) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    s.group(40, "501,502,503,504", {"11", "12", "13", "14"});
    const std::string album = s.album(40, "11", {"NAME=Trip", "ACTIVE=1"});
    // Bob may read the album, Carol and Dan may not.
    s.admin({"album", "rights", album, "0", "1", "2", "2"});
    s.admin({"album", "rights", album, "12", "1", "1", "2"});
    s.admin({"album", "rights", album, "11", "1", "1", "2"});
    Window w;
    // From "My albums": the panel at once, the tree of the allowed members but the tester.
    ASSERT_TRUE(w.open(album, false, true));
    EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pp_notify));
    EXPECT_EQ(w.win->windowTitle(), QStringLiteral("Notifying friends: 'Trip'"));
    EXPECT_EQ(tree_rows(w.page), (QStringList{QStringLiteral("Your group"), QStringLiteral("Bob")}));
    EXPECT_TRUE(w.page->pcb_nt_type_email->isChecked());
    EXPECT_TRUE(w.page->pcb_nt_type_message->isChecked());
    // The whole group, the message never touched: NOTIFY_GROUP, no element, no content.
    check_row(w.page, -1);
    w.click(w.page->ptb_nt_notify);
    EXPECT_EQ(w.main->currentPage->objectName(), QString::fromLatin1(page_path::creation));
    ASSERT_TRUE(w.settled_idle());
    auto sent = s.requests("ALBUM_NOTIFY");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("\tu4:" + album + "\tl:"), std::string::npos) << sent[0];
    SentList list = sent_list(sent[0]);
    EXPECT_EQ(list.props, (Props{{"TYPE_EMAIL", "1"}, {"TYPE_MESSAGE", "1"}, {"NOTIFY_GROUP", "1"}}));
    EXPECT_TRUE(list.elements.empty());
    EXPECT_EQ(s.shown(album, "NOTIFIED"), std::vector<std::string>{"NOTIFIED\tgroup\t1\t1\t"});

    // Carol and Dan allowed too: from "Tell your friends", Bob and Carol checked (the group row
    // then partly), a message typed then erased, both channels off; the page goes back to its
    // default panel.
    s.admin({"album", "rights", album, "13", "1", "1", "2"});
    s.admin({"album", "rights", album, "14", "1", "1", "2"});
    ASSERT_TRUE(w.open(album, false));
    w.click(w.page->ptb_notify);
    ASSERT_TRUE(w.settled_idle());
    EXPECT_EQ(tree_rows(w.page),
              (QStringList{QStringLiteral("Your group"), QStringLiteral("Bob"), QStringLiteral("Carol"),
                           QStringLiteral("Dan")}));
    check_row(w.page, 0);
    check_row(w.page, 1);
    w.page->pte_nt_message->setFocus();
    w.page->pte_nt_message->insertPlainText(QStringLiteral("x"));
    QTest::keyClick(w.page->pte_nt_message, Qt::Key_Backspace);
    w.click(w.page->pcb_nt_type_email);
    w.click(w.page->pcb_nt_type_message);
    w.click(w.page->ptb_nt_notify);
    EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pvl_cpnts));
    ASSERT_TRUE(w.settled_idle());
    sent = s.requests("ALBUM_NOTIFY");
    ASSERT_EQ(sent.size(), 2u);
    list = sent_list(sent[1]);
    EXPECT_TRUE(list.props.empty()) << sent[1];
    ASSERT_EQ(list.elements.size(), 2u) << sent[1];
    EXPECT_EQ(list.elements[0], (Props{{"NOTIFY_USERID", "12"}}));
    EXPECT_EQ(list.elements[1], (Props{{"NOTIFY_USERID", "13"}}));

    // The channels keep their state at the next display; a typed message goes; a refused
    // notice is told after the page left the panel.
    w.click(w.page->ptb_notify);
    ASSERT_TRUE(w.settled_idle());
    EXPECT_FALSE(w.page->pcb_nt_type_email->isChecked());
    EXPECT_FALSE(w.page->pcb_nt_type_message->isChecked());
    w.click(w.page->pcb_nt_type_message);
    check_row(w.page, 1);
    w.page->pte_nt_message->setFocus();
    w.page->pte_nt_message->insertPlainText(QStringLiteral("Look"));
    s.admin({"fail", "ALBUM_NOTIFY", "5"});
    w.click(w.page->ptb_nt_notify);
    ASSERT_TRUE(w.settled_idle());
    EXPECT_EQ(w.status(), QStringLiteral("Album notification failed"));
    EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pvl_cpnts));
    list = sent_list(s.requests("ALBUM_NOTIFY").back());
    EXPECT_EQ(list.props, (Props{{"TYPE_MESSAGE", "1"}, {"MESSAGE_CONTENT", "Look"}}));
    EXPECT_EQ(list.elements, (std::vector<Props>{Props{{"NOTIFY_USERID", "13"}}}));
    EXPECT_EQ(s.shown(album, "NOTIFIED").size(), 3u);

    // Cancel from "My albums" goes back there.
    ASSERT_TRUE(w.open(album, false, true));
    w.click(w.page->ptb_nt_cancel);
    EXPECT_EQ(w.main->currentPage->objectName(), QString::fromLatin1(page_path::creation));
}

TEST(AlbumNotify, CheckedRowWithoutUserIdSendsNoEmptyElement) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    const std::string album = s.group_with_album(41, false);
    const std::string members =
        list_file(s, "members.lst",
                  {{{"PSEUDO", "Nobody"}, {"ALLOWED", "1"}},
                   {{"USERID", "12"}, {"PSEUDO", "Bob"}, {"ALLOWED", "1"}},
                   {{"USERID", "13"}, {"PSEUDO", "Carol"}},
                   {{"USERID", "14"}, {"PSEUDO", "Dan"}, {"ALLOWED", "1"}}});
    s.admin({"reply", "ALBUM_LIST_USERS", "i4:0", "l:@" + members, "s:ok"});
    Window w;
    ASSERT_TRUE(w.open(album, false, true));
    ASSERT_EQ(tree_rows(w.page), (QStringList{QStringLiteral("Your group"), QStringLiteral("Nobody"),
                                              QStringLiteral("Bob"), QStringLiteral("Dan")}));
    check_row(w.page, 0);
    check_row(w.page, 1);
    w.click(w.page->ptb_nt_notify);
    ASSERT_TRUE(w.settled_idle());
    const SentList list = sent_list(s.requests("ALBUM_NOTIFY").back());
    EXPECT_EQ(list.elements, (std::vector<Props>{Props{{"NOTIFY_USERID", "12"}}}));
}
