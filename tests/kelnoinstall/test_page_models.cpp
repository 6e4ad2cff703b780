// The item models of the album page and the device page: notification recipients (tri-state
// check boxes carried between a group and its users), album files (sent-state icons) and the
// device list (pictures by type, alignment).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstring>

#include <set>
#include <utility>
#include <vector>

#include "model_fixture.h"
#include "yb_gModelAE.h"
#include "yb_gModelAM.h"
#include "yb_gModelDL.h"
#include "yb_gModelRules.h"
#include "yb_gTreeModelFS.h"

namespace {

using mt::deco;
using mt::Props;
using mt::tip;

// A group row holding users rows (the notification page's two levels).
void fill_group(yb_gModelAE& model, const std::vector<Props>& users) {
    // An ASSERT that fails in this helper returns from the helper alone, not from the test that
    // called it, and it requires a void return type.
    ASSERT_TRUE(mt::fill(model, {{{"CPNT_TYPE", "GROUP"}, {"PSEUDO", "Your group"}}}));
    yb_list* l = mt::make_list(users);
    ASSERT_TRUE(model.set_child_list(model.index(0, 0), l));
    // The list is freed before any test reads the model, so the checks that follow run with the
    // caller's list already gone.
    yb_list_del(l);
}

// A model with one text column and the checker attached to it. Each test fills its own group
// through fill_group, so it starts with the group and its users at state 0.
class Recipients : public testing::Test {
protected:
    Recipients() : model(nullptr, nullptr, {"PSEUDO"}, {"Authorized users"}), checker(&model) {
        mt::page_settings(model);
    }
    // Clicks the row (-1: the group row) and gives the states of the group and its users.
    std::vector<int> click(int user) {
        const QModelIndex group = model.index(0, 0);
        const QModelIndex at = user < 0 ? group : model.index(user, 0, group);
        // Qt::Checked is passed whatever the present state is, yet a second click on user 1 takes
        // it from 2 to 0: the model treats the call as a toggle and does not store the value it is
        // given.
        EXPECT_TRUE(model.setData(at, Qt::Checked, Qt::CheckStateRole));
        // States are Qt::CheckState values: 0 unchecked, 1 partially checked, 2 checked. The group
        // comes first, so {1, 2, 0, 0} is a partial group whose first user alone is checked.
        std::vector<int> states{model.get_index_state(group)};
        for (int row = 0; row < model.rowCount(group); ++row)
            states.push_back(model.index(row, 0, group).data(Qt::CheckStateRole).toInt());
        return states;
    }
    // Must stay declared before the checker, which is built from its address: members are
    // constructed in declaration order and destroyed in reverse.
    yb_gModelAE model;
    gt::ModelChecker checker;
};

TEST_F(Recipients, GroupFollowsItsUsersAndUsersFollowTheGroup) {
    fill_group(model, {{{"CPNT_TYPE", "USER"}, {"PSEUDO", "a"}},
                       {{"CPNT_TYPE", "USER"}, {"PSEUDO", "b"}},
                       {{"CPNT_TYPE", "USER"}, {"PSEUDO", "c"}}});
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    // One user of three is checked, so the group becomes partial. It reaches 2 only when the third
    // user is checked, and falls back to 1 as soon as one is cleared.
    EXPECT_EQ(click(0), (std::vector<int>{1, 2, 0, 0}));
    EXPECT_EQ(click(1), (std::vector<int>{1, 2, 2, 0}));
    EXPECT_EQ(click(2), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(click(1), (std::vector<int>{1, 2, 0, 2}));
    // From the partial state {1, 2, 0, 2} a click on the group checks all its users. Only a click
    // on a fully checked group clears them.
    EXPECT_EQ(click(-1), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(click(-1), (std::vector<int>{0, 0, 0, 0}));
    // State changes must not be reported as layout changes.
    EXPECT_EQ(layouts.count(), 0);
}

TEST_F(Recipients, EveryStoredStateIsAnnouncedOnItsCell) {
    fill_group(model, {{{"CPNT_TYPE", "USER"}}, {{"CPNT_TYPE", "USER"}}});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    click(-1);
    std::set<std::pair<int, int>> cells;  // (parent row or -1, row)
    // Each signal covers a range of rows, which is opened out into single cells. The set drops
    // duplicates, so one signal for rows 0 to 1 and two separate signals both satisfy the test.
    for (const QList<QVariant>& args : changed) {
        const QModelIndex from = args[0].toModelIndex(), to = args[1].toModelIndex();
        ASSERT_TRUE(from.isValid());
        for (int row = from.row(); row <= to.row(); ++row)
            cells.insert({from.parent().isValid() ? from.parent().row() : -1, row});
    }
    // {-1, 0} is the group row itself, {0, 0} and {0, 1} are its two users.
    EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{-1, 0}, {0, 0}, {0, 1}}));
}

// With no user to follow, the group goes 0, 2, 0 and never through the partial state.
TEST_F(Recipients, GroupWithoutUsersTogglesAlone) {
    fill_group(model, {});
    EXPECT_EQ(click(-1), (std::vector<int>{2}));
    EXPECT_EQ(click(-1), (std::vector<int>{0}));
}

TEST_F(Recipients, FlagsStatesAndOtherRoles) {
    fill_group(model, {{{"CPNT_TYPE", "USER"}, {"PSEUDO", "ann"}}});
    // In Qt's item flags 0x71 is selectable (0x01), user checkable (0x10), enabled (0x20) and
    // auto-tristate (0x40). The editable flag (0x02) is absent, and the invalid index gets the
    // same flags as a row.
    EXPECT_EQ(int(model.flags(QModelIndex())), 0x71);
    EXPECT_EQ(int(model.flags(model.index(0, 0))), 0x71);
    EXPECT_EQ(model.get_index_state(model.index(0, 0)), 0);
    // An invalid index reports 1, although the group and its only user are both at 0.
    EXPECT_EQ(model.get_index_state(QModelIndex()), 1);
    const QModelIndex user = model.index(0, 0, model.index(0, 0));
    // A write under a role other than the check state is refused and leaves both the text and the
    // state as they were.
    EXPECT_FALSE(model.setData(user, QStringLiteral("bob"), Qt::DisplayRole));
    EXPECT_EQ(user.data().toString(), QStringLiteral("ann"));
    EXPECT_EQ(model.get_index_state(user), 0);
    EXPECT_TRUE(model.same_children_state(model.index(0, 0)));
    // A user row has no children to compare, and the answer is false.
    EXPECT_FALSE(model.same_children_state(user));
    EXPECT_EQ(user.data(Qt::SizeHintRole).toSize(), QSize(20, 24));
}

TEST_F(Recipients, PicturesAndTooltips) {
    fill_group(model, {{{"CPNT_TYPE", "USER"}, {"FIRSTNAME", "Ann"}, {"LASTNAME", "<i>Lee</i>"},
                        {"PHOTO", mt::photo(60, 30)}},
                       {{"CPNT_TYPE", "USER"}, {"FIRSTNAME", "Bob"}},
                       {{"CPNT_TYPE", "HOST"}, {"ALBUM_COMMENT", "box"}, {"ALBUMMGT_ID", "1"}}});
    const QModelIndex group = model.index(0, 0);
    EXPECT_EQ(deco(group), "kelno_group@20x20");
    // The 60x30 photo is reduced to a third, keeping its proportions: 20x10.
    EXPECT_EQ(deco(model.index(0, 0, group)), "image:20x10");
    EXPECT_TRUE(model.index(0, 0, group).data(YB_ROLE_IMAGE_DONE).toBool());
    // A user without a photo falls back to the stock user icon, while the HOST row below gets no
    // picture at all.
    EXPECT_EQ(deco(model.index(1, 0, group)), "kelno_user@16x16");
    EXPECT_EQ(deco(model.index(2, 0, group)), "-");
    // Qt tooltips can render rich text, so the markup in a name has to be escaped to be shown as
    // typed.
    EXPECT_EQ(tip(model.index(0, 0, group)), "Ann &lt;i&gt;Lee&lt;/i&gt;");
    // A first name without a last name gives no tooltip.
    EXPECT_EQ(tip(model.index(1, 0, group)), "-");
    EXPECT_EQ(tip(model.index(2, 0, group)), "box");
    EXPECT_EQ(tip(group), "-");
}

TEST(AlbumFiles, SentStatesAsIcons) {
    const QStringList props{"CPNTNAME", "FILE_SENT", "IMAGE_SENT"};
    const QStringList headers{"Components", "File sent", "Image sent"};
    yb_gModelAM model(nullptr, nullptr, props, headers);
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    struct Case {
        const char* value;
        const char* file;
        const char* image;
    };
    // "2" gives the same icons as "1". A null value leaves both properties out of the row, and
    // like the unknown "x" it gives no icon.
    const Case cases[] = {
        {"1", "kelno_update_ok@16x16", "kelno_camera@16x16"},
        {"0", "kelno_update_notok@16x16", "kelno_update_notok@16x16"},
        {"2", "kelno_update_ok@16x16", "kelno_camera@16x16"},
        {nullptr, "-", "-"},
        {"x", "-", "-"},
    };
    std::vector<Props> rows;
    for (const Case& c : cases) {
        Props p{{"CPNTNAME", "/photos/a.txt"}, {"CPNT_TYPE", "F"}};
        if (c.value) p.insert(p.end(), {{"FILE_SENT", c.value}, {"IMAGE_SENT", c.value}});
        rows.push_back(p);
    }
    ASSERT_TRUE(mt::fill(model, rows));
    // The plain file model holds the same rows and serves as the reference: what the album model
    // does not change must equal its answers.
    yb_gTreeModelFS base(nullptr, nullptr, props, headers);
    mt::page_settings(base);
    ASSERT_TRUE(mt::fill(base, rows));
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(deco(model.index(row, 1)), cases[row].file);
        EXPECT_EQ(deco(model.index(row, 2)), cases[row].image);
        // The photo column's "not sent" mark says why; the other marks keep the plain tooltip.
        if (cases[row].value && !strcmp(cases[row].value, "0"))
            EXPECT_EQ(tip(model.index(row, 2)), "The picture could not be read: no miniature was sent");
        else
            EXPECT_EQ(model.index(row, 2).data(Qt::ToolTipRole), base.index(row, 2).data(Qt::ToolTipRole));
        EXPECT_EQ(model.index(row, 1).data(Qt::ToolTipRole), base.index(row, 1).data(Qt::ToolTipRole));
        // The two state columns show only an icon; the raw value, such as "1", must not appear as
        // text.
        EXPECT_FALSE(model.index(row, 1).data(Qt::DisplayRole).isValid());
        EXPECT_FALSE(model.index(row, 2).data(Qt::DisplayRole).isValid());
        for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::SizeHintRole)})
            EXPECT_EQ(model.index(row, 0).data(role), base.index(row, 0).data(role)) << role;
    }
}

TEST(DeviceList, PicturesByTypeAndLeftAlignment) {
    const QStringList props{"HOSTNAME", "ATTACHED_HOSTNAME", "TITLE"};
    const QStringList headers{"Device", "Attached host", "Type"};
    yb_gModelDL model(nullptr, nullptr, props, headers);
    gt::ModelChecker checker(&model);
    mt::page_settings(model);
    // Types 1 to 5 have a picture. The numbers just outside that range, an empty type and a word
    // have none.
    const std::pair<const char*, const char*> cases[] = {
        {"1", "devices/device@20x13"}, {"2", "devices/df@20x13"}, {"3", "devices/isp@20x13"},
        {"4", "devices/md@20x13"},     {"5", "devices/ftp@20x13"}, {"0", "-"},
        {"6", "-"},                    {"", "-"},                  {"usb", "-"},
    };
    std::vector<Props> rows;
    for (const auto& [type, icon] : cases) rows.push_back({{"HOSTNAME", "disk"}, {"TYPE", type}});
    // This last row has no TYPE property at all, which must behave like an unknown type and still
    // show its name.
    rows.push_back({{"HOSTNAME", "untyped"}});
    ASSERT_TRUE(mt::fill(model, rows));
    for (int row = 0; row < int(std::size(cases)); ++row)
        EXPECT_EQ(deco(model.index(row, 0)), cases[row].second) << cases[row].first;
    EXPECT_EQ(deco(model.index(int(std::size(cases)), 0)), "-");
    EXPECT_EQ(model.index(int(std::size(cases)), 0).data().toString(), QStringLiteral("untyped"));
    // 0x81 is Qt::AlignLeft (0x01) with Qt::AlignVCenter (0x80). It also holds for columns 1 and
    // 2, for which this row has no property.
    for (int col = 0; col < 3; ++col)
        EXPECT_EQ(model.index(0, col).data(Qt::TextAlignmentRole).toInt(), 0x81) << col;
    // Row 4 is type "5". Its 48x32 picture, reduced to a width of 20, would be 13.3 high, which
    // gives 13.
    const QImage ftp = model.index(4, 0).data(Qt::DecorationRole).value<QImage>();
    EXPECT_EQ(ftp.size(), QSize(20, 13));
    // A picture smaller than the icon size is not enlarged.
    model.set_icon_size(64, 64, false);
    EXPECT_EQ(deco(model.index(4, 0)), "devices/ftp@48x32");
}

}  // namespace
