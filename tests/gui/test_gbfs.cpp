// The file browser: folders opened through a real listing of a temporary tree (or a small
// scripted tree for the lookups), the history in the folder combo box, the up and home buttons,
// the events that reach the page, the component lookup, sorting, opening files, paging in the
// viewer, the information panel and its thumbnail buffer.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QStackedLayout>
#include <QTest>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dv_scan.h"
#include "guitest.h"
#include "testsupport.h"
#include "yb_gDateTime.h"
#include "yb_gAction.h"
#include "yb_gApplication.h"
#include "yb_gComboBox.h"
#include "yb_gEvent.h"
#include "yb_gFile.h"
#include "yb_gGBfs.h"
#include "yb_gGenericObject.h"
#include "yb_gImageViewer.h"
#include "yb_gLabel.h"
#include "yb_gBold.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModelFS.h"
#include "yb_gViewIcon.h"
#include "yb_gViewList.h"
#include "yb_gViewTree.h"
#include "yb_handles.h"
#include "yb_list.h"

using gt::settle;

namespace {

using List = yb_list_ptr;

// Every folder the browser listed, in order.
std::vector<std::string> g_browsed;

// The local listing the backup selection pages give the browser.
yb_list* browse_disk(const char* path) {
    g_browsed.push_back(path);
    return get_dir_content(path, nullptr, 0, 0);
}

// A scripted tree: folder path -> (name, type) of its entries; a folder missing here lists
// as null.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> g_tree;

yb_list* browse_tree(const char* path) {
    g_browsed.push_back(path);
    auto it = g_tree.find(path);
    if (it == g_tree.end()) return nullptr;
    yb_list* l = yb_list_newlist();
    for (const auto& [name, type] : it->second) {
        yb_elem* e = yb_list_addelem(l, nullptr);
        yb_list_addprop(e, "CPNT_NAME", name.c_str());
        yb_list_addprop(e, "CPNT_DISP", name.c_str());
        yb_list_addprop(e, "CPNT_DIR", path);
        yb_list_addprop(e, "CPNT_TYPE", type.c_str());
    }
    return l;
}

std::string prop(yb_elem* e, const char* name) {
    const char* v = e ? yb_list_getprop(e, name) : nullptr;
    return v ? v : "-";
}

yb_elem* make(yb_list* l, const std::string& dir, const std::string& name, const char* type) {
    yb_elem* e = yb_list_addelem(l, nullptr);
    yb_list_addprop(e, "CPNT_NAME", name.c_str());
    yb_list_addprop(e, "CPNT_DISP", name.c_str());
    yb_list_addprop(e, "CPNT_DIR", dir.c_str());
    if (type) yb_list_addprop(e, "CPNT_TYPE", type);
    return e;
}

// One GUI event as the page saw it.
struct Seen {
    int code;
    QObject* sender;
};

// The page: records and accepts every GUI event that reaches it.
class Host : public QWidget {
public:
    Host() { setObjectName("probe"); }
    std::vector<Seen> seen;
    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QWidget::event(e);
        auto* ev = static_cast<yb_gEvent*>(e);
        seen.push_back({ev->code, ev->sender});
        ev->accept();
        return true;
    }
    int count(int code) const {
        int n = 0;
        for (const Seen& s : seen) n += s.code == code;
        return n;
    }
};

// Catches the URLs handed to the desktop instead of running anything.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.push_back(url); }
};

const QStringList kProps{"CPNT_DISP", "TYPE_STR", "SIZE_STR"};
const QStringList kHeads{"Name", "Type", "Size"};

// A shown page holding the browser "gb".
struct Fixture {
    Host host;
    yb_gGBfs* gb;
    explicit Fixture(yb_gGBfs::browsing_function_t fn) {
        g_browsed.clear();
        host.resize(640, 480);
        gb = new yb_gGBfs(&host, "gb", kProps, kHeads, fn, true);
        auto* box = new QVBoxLayout(&host);
        box->addWidget(gb);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // The top level: one folder row for path (an absolute folder), or "/" for an empty path.
    void root(const std::string& path) {
        List l(yb_list_newlist());
        const size_t slash = path.rfind('/');
        if (path.empty())
            make(l.get(), "", "/", "D");
        else
            make(l.get(), slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1), "D");
        ASSERT_TRUE(gb->set_root_folders(l.get(), nullptr));
        settle();
        host.seen.clear();
    }
    yb_gTreeModel* model() { return gb->get_model(); }
    QModelIndex row(const QModelIndex& parent, const std::string& name) {
        return model()->index_from_elem_property(parent, "CPNT_NAME", name.c_str());
    }
    // A real double click on the row in the list view.
    void dclick(const QModelIndex& i) {
        QAbstractItemView* v = gb->pvl_gb;
        v->scrollTo(i);
        settle();
        const QPoint p = v->visualRect(i).center();
        // The row is pressed by a click of its own first, so that the double click counts as
        // one.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, p);
        settle();
    }
    void click_up() {
        QTest::mouseClick(gb->ppb_up, Qt::LeftButton);
        settle();
    }
    // The user picks row r of the folder combo box.
    void activate(int r) {
        gb->pco_folders->setCurrentIndex(r);
        Q_EMIT static_cast<QComboBox*>(gb->pco_folders)->activated(r);
        settle();
    }
    std::vector<std::string> history() {
        std::vector<std::string> out;
        for (int r = 0; r < gb->pco_folders->count(); ++r)
            out.push_back(prop(gb->pco_folders->elem_from_row(r), "GUI_FOLDER_PATH"));
        return out;
    }
    std::string current() { return prop(gb->get_current_elem(), "CPNT_NAME"); }
    QModelIndex list_root() { return gb->pvl_gb->rootIndex(); }
    void send(QObject* sender, int code, QObject* arg = nullptr) {
        yb_gEvent ev(YB_GEVENT_GUI, sender, arg, code);
        yb_gApplication::sendEvent(gb, &ev);
        settle();
    }
};

// A temporary tree: the folder t/top with the given files (name -> size) and folders.
struct Tree {
    kt::TempDir tmp;
    std::string top;
    explicit Tree(const std::vector<std::pair<std::string, int>>& files,
                  const std::vector<std::string>& folders = {}) {
        top = tmp / "top";
        kt::mkdirs(top);
        for (const auto& [name, size] : files)
            kt::write_file(top + "/" + name, std::string(size, 'x'));
        for (const std::string& d : folders) kt::mkdirs(top + "/" + d);
    }
    void picture(const std::string& name, int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        ASSERT_TRUE(image.save(QString::fromStdString(top + "/" + name)));
    }
};

// ---------------------------------------------------------------- navigation

TEST(Gbfs, DoubleClickedFolderLoadsItsRowsWithTypeAndSizeTexts) {
    Tree t({{"f.bin", 2048}, {"empty.txt", 0}}, {"sub"});
    Fixture f(browse_disk);
    f.root(t.top);
    const QModelIndex top = f.model()->index(0, 0);
    f.dclick(top);
    EXPECT_EQ(g_browsed, std::vector<std::string>{t.top});
    EXPECT_EQ(f.list_root(), top);
    yb_elem* sub = f.model()->elem_from_index(f.row(top, "sub"));
    yb_elem* file = f.model()->elem_from_index(f.row(top, "f.bin"));
    EXPECT_EQ(prop(sub, "TYPE_STR"), "File folder");
    EXPECT_EQ(prop(sub, "SIZE_STR"), "-");
    EXPECT_EQ(prop(file, "TYPE_STR"), " File");
    EXPECT_EQ(prop(file, "SIZE_STR"), "2 Ko");
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Root folders", t.top}));
    // The page still sees the double click.
    EXPECT_EQ(f.host.count(VIEWLIST_2C), 1);
}

TEST(Gbfs, HistoryKeepsTheRootEntryAndTheNineNewestThenUpSelectsTheFolderLeft) {
    Tree t({});
    std::string path = t.top;
    std::vector<std::string> opened{t.top};
    for (int i = 1; i <= 10; ++i) {
        path += "/d" + std::to_string(i);
        kt::mkdirs(path);
        opened.push_back(path);
    }
    kt::write_file(path + "/leaf.txt", "x");
    Fixture f(browse_disk);
    f.root(t.top);
    QModelIndex at = f.model()->index(0, 0);
    f.dclick(at);
    for (int i = 1; i <= 10; ++i) {
        at = f.row(at, "d" + std::to_string(i));
        ASSERT_TRUE(at.isValid()) << i;
        f.dclick(at);
    }
    ASSERT_EQ(g_browsed.size(), 11u);
    std::vector<std::string> want{"Root folders"};
    for (int i = 10; i >= 2; --i) want.push_back(opened[i]);
    EXPECT_EQ(f.history(), want);

    // Up from inside d10: d9 shown, d10 selected, d9 remembered, nothing listed.
    ASSERT_EQ(f.current(), "leaf.txt");
    f.click_up();
    EXPECT_EQ(f.list_root(), at.parent());
    EXPECT_EQ(f.current(), "d10");
    EXPECT_EQ(f.history()[1], opened[9]);
    EXPECT_EQ(f.history().size(), 11u) << "no clean-up after going up";
    EXPECT_EQ(g_browsed.size(), 11u);
}

TEST(Gbfs, ComboActivationsJumpWithoutReloading) {
    Tree t({{"a.txt", 5}}, {"sub", "sub/inner"});
    Fixture f(browse_disk);
    f.root(t.top);
    const QModelIndex top = f.model()->index(0, 0);
    f.dclick(top);
    const QPersistentModelIndex sub = f.row(top, "sub");
    f.dclick(sub);
    ASSERT_EQ(f.history(), (std::vector<std::string>{"Root folders", t.top + "/sub", t.top}));
    f.host.seen.clear();

    // A remembered folder: the views move, nothing is listed, the page hears nothing of it.
    f.activate(2);
    EXPECT_EQ(f.list_root(), top);
    EXPECT_EQ(g_browsed.size(), 2u);
    EXPECT_EQ(f.host.count(COMBOBOX_IA), 0);
    EXPECT_EQ(f.host.count(COMBOBOX_IC), 0);

    // The root entry: the root folders, and the page gets the activation.
    f.activate(0);
    EXPECT_FALSE(f.list_root().isValid());
    EXPECT_EQ(f.host.count(COMBOBOX_IA), 1);

    // A stale entry (sub's row replaced without a clean-up): nothing moves.
    List again(yb_list_newlist());
    make(again.get(), t.top, "sub", "D");
    ASSERT_TRUE(f.gb->set_child_list(top, again.get()));
    ASSERT_FALSE(sub.isValid());
    f.activate(1);
    EXPECT_FALSE(f.list_root().isValid());
    EXPECT_EQ(g_browsed.size(), 2u);
    EXPECT_EQ(f.host.count(COMBOBOX_IA), 2);

    // A change of the combo's row alone is not acted on and stays in the browser.
    f.host.seen.clear();
    f.send(f.gb->pco_folders, COMBOBOX_IC);
    EXPECT_EQ(f.host.count(COMBOBOX_IC), 0);
}

TEST(Gbfs, UpButtonWithoutCurrentRowAndFromATopLevelFolder) {
    Tree t({{"a.txt", 5}}, {"empty"});
    Fixture f(browse_disk);
    f.root(t.top);
    const QModelIndex top = f.model()->index(0, 0);
    f.dclick(top);
    f.dclick(f.row(top, "empty"));
    ASSERT_EQ(f.history().size(), 3u);
    // No current row in the folder shown: the browser goes up from the folder the view shows,
    // the folder box follows (the parent remembered and shown), the folder left selected.
    f.click_up();
    EXPECT_EQ(f.list_root(), top);
    ASSERT_EQ(f.history().size(), 4u);
    EXPECT_EQ(f.history()[1], t.top);
    EXPECT_EQ(f.gb->pco_folders->currentIndex(), 1);
    EXPECT_EQ(f.current(), "empty");

    // From a top-level folder: the root folders, the folder left selected, the root entry shown.
    f.gb->set_current_index(f.row(top, "a.txt"));
    f.click_up();
    EXPECT_FALSE(f.list_root().isValid());
    EXPECT_EQ(f.gb->get_current_index(), top);
    EXPECT_EQ(f.gb->pco_folders->currentIndex(), 0);
}

TEST(Gbfs, DoubleClickedFileShowsTheViewerAndPageStillHearsIt) {
    Tree t({{"b.txt", 3}});
    t.picture("a.png", 40, 30);
    Fixture f(browse_disk);
    f.root(t.top);
    const QModelIndex top = f.model()->index(0, 0);
    f.dclick(top);
    f.host.seen.clear();
    f.dclick(f.row(top, "a.png"));
    EXPECT_EQ(f.gb->stack_layout->currentWidget(), f.gb->piv_viewer);
    EXPECT_EQ(f.gb->get_current_view(), f.gb->pvl_gb);
    EXPECT_EQ(f.host.count(VIEWLIST_2C), 1);

    // A current-row report from a view that is not shown stops at the browser.
    f.host.seen.clear();
    f.send(f.gb->pvi_gb, VIEWLIST_VC);
    EXPECT_EQ(f.host.count(VIEWLIST_VC), 0);

    // The viewer's close brings the list view back.
    f.send(f.gb->piv_viewer, PANEL_CLOSE);
    EXPECT_EQ(f.gb->stack_layout->currentWidget(), f.gb->pvl_gb);
    EXPECT_EQ(f.host.count(PANEL_CLOSE), 0);
}

// The type and size texts by type, in English and then in French.
TEST(Gbfs, TypeAndSizeTextsByTypeAndTheirTranslation) {
    g_tree = {{"/", {{"d", "D"}, {"v", "V"}, {"h", "H"}, {"f", "F"}, {"p", "P"}}}};
    Fixture f(browse_tree);
    f.root("");
    const QModelIndex slash = f.model()->index(0, 0);
    ASSERT_TRUE(f.gb->set_current_folder(slash, f.model()->elem_from_index(slash), 1, 0));
    const std::vector<std::pair<std::string, std::string>> want{
        {"d", "File folder"}, {"v", "Volume"}, {"h", "Host"}, {"f", " File"}, {"p", " File"}};
    for (const auto& [name, type] : want)
        EXPECT_EQ(prop(f.model()->elem_from_index(f.row(slash, name)), "TYPE_STR"), type) << name;

    QTranslator french;
    ASSERT_TRUE(french.load("gui_fr", ":/translations/"));
    QCoreApplication::installTranslator(&french);
    f.root("");
    const QModelIndex again = f.model()->index(0, 0);
    f.gb->set_current_folder(again, f.model()->elem_from_index(again), 1, 0);
    EXPECT_EQ(f.history(), std::vector<std::string>{"Dossiers racine"});
    EXPECT_EQ(prop(f.model()->elem_from_index(f.row(again, "d")), "TYPE_STR"),
              "Dossier de fichiers");
    EXPECT_EQ(prop(f.model()->elem_from_index(f.row(again, "f")), "TYPE_STR"), " Fichier");
    QCoreApplication::removeTranslator(&french);
}

// ---------------------------------------------------------------- lookup and sorting

struct ScriptedTree : ::testing::Test {
    void SetUp() override {
        g_tree = {{"/", {{"x", "D"}, {"w", "D"}}},
                  {"/x", {{"y", "D"}, {"k", "D"}}},
                  {"/x/y", {{"z.jpg", "F"}}}};
    }
};

TEST_F(ScriptedTree, IndexFromCpntOpensTheFoldersOnTheWay) {
    Fixture f(browse_tree);
    f.root("");
    List c(yb_list_newlist());
    yb_elem* file = make(c.get(), "/x/y", "z.jpg", "F");
    const QModelIndex y = f.gb->index_from_cpnt(QModelIndex(), file);
    EXPECT_EQ(prop(f.model()->elem_from_index(y), "CPNT_NAME"), "y");
    EXPECT_EQ(g_browsed, (std::vector<std::string>{"/", "/x"}));
    // Already open: found without listing again.
    EXPECT_EQ(f.gb->index_from_cpnt(QModelIndex(), make(c.get(), "/x", "y", "D")), y);
    EXPECT_EQ(g_browsed.size(), 2u);

    struct Case {
        const char* dir;
        const char* name;
        const char* type;
        std::vector<std::string> browsed;
    } cases[] = {
        {"/x", "nope", "D", {"/x"}},  // the folder is listed again, still missing
        {"/x/y", "q", "P", {}},       // parents found, then the type is refused
        {"a", "b", "D", {}},          // a relative folder ends the climb
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.dir) + " " + k.name);
        g_browsed.clear();
        EXPECT_FALSE(
            f.gb->index_from_cpnt(QModelIndex(), make(c.get(), k.dir, k.name, k.type)).isValid());
        if (k.browsed.size())
            EXPECT_EQ(g_browsed.back(), k.browsed.back());
        else
            EXPECT_TRUE(g_browsed.empty());
    }
}

TEST_F(ScriptedTree, SortAndAFolderThatDoesNotList) {
    g_tree["/"].push_back({"bad", "D"});
    Fixture f(browse_tree);
    f.root("");
    const QModelIndex slash = f.model()->index(0, 0);
    f.dclick(slash);
    const QModelIndex x = f.row(slash, "x");
    f.dclick(x);
    ASSERT_EQ(f.history().size(), 3u);

    // A listing that fails keeps the rows and the views, and the history entry.
    const QModelIndex bad = f.row(slash, "bad");
    f.gb->display_root_folders();
    f.gb->set_current_folder(slash, f.model()->elem_from_index(slash), 0, 0);
    EXPECT_EQ(f.gb->set_current_folder(bad, f.model()->elem_from_index(bad), 1, 1), 0);
    EXPECT_EQ(f.list_root(), slash);
    EXPECT_EQ(f.history().size(), 4u);
    EXPECT_EQ(f.history()[1], "/bad");
    EXPECT_EQ(f.model()->rowCount(slash), 3);

    // The tree view sorts nothing.
    f.gb->pac_vtm->trigger();
    f.gb->sort(0, Qt::DescendingOrder);
    EXPECT_EQ(f.history().size(), 4u);
    EXPECT_EQ(prop(f.model()->elem_from_row(slash, 0, 0), "CPNT_NAME"), "x");

    // Inside a folder, its rows (the entries below it drop out of the history); at the top
    // level everything, and only the root entry stays.
    f.gb->pac_vlm->trigger();
    auto names = [&] {
        std::vector<std::string> out;
        for (int r = 0; r < f.model()->rowCount(slash); ++r)
            out.push_back(prop(f.model()->elem_from_row(slash, r, 0), "CPNT_NAME"));
        return out;
    };
    f.gb->sort(0, Qt::AscendingOrder);
    const std::vector<std::string> one_way = names();
    f.gb->sort(0, Qt::DescendingOrder);
    const std::vector<std::string> other_way = names();
    EXPECT_TRUE(one_way == (std::vector<std::string>{"bad", "w", "x"}) ||
                other_way == (std::vector<std::string>{"bad", "w", "x"}));
    EXPECT_EQ(one_way, std::vector<std::string>(other_way.rbegin(), other_way.rend()));
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Root folders", "/"}));
    f.gb->display_root_folders();
    f.gb->sort(0, Qt::DescendingOrder);
    EXPECT_EQ(f.history(), std::vector<std::string>{"Root folders"});
}

// ---------------------------------------------------------------- opening and paging

TEST(Gbfs, OpeningFilesGoesToTheDesktopOnlyForPlainFiles) {
    Tree t({{"notes.txt", 4}, {"run.txt", 4}, {"pic.tga", 10}});
    ASSERT_EQ(chmod((t.top + "/run.txt").c_str(), 0755), 0);
    UrlCatcher urls;
    Fixture f(browse_disk);
    f.root(t.top);
    List l(yb_list_newlist());
    EXPECT_EQ(f.gb->display_image(make(l.get(), t.top, "notes.txt", "F")), 1);
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(urls.urls[0], QUrl::fromLocalFile(QString::fromStdString(t.top + "/notes.txt")));
    EXPECT_EQ(f.gb->display_image(make(l.get(), t.top, "missing.txt", "F")), 1);
    EXPECT_EQ(f.gb->display_image(make(l.get(), t.top, "run.txt", "F")), 1);
    EXPECT_EQ(f.gb->display_image(make(l.get(), "relative", "x.txt", "F")), 0);
    EXPECT_EQ(urls.urls.size(), 1u);
    if (!QImageReader::supportedImageFormats().contains("tga")) {
        EXPECT_EQ(f.gb->display_image(make(l.get(), t.top, "pic.tga", "F")), 0);
        EXPECT_EQ(urls.urls.size(), 1u);
        EXPECT_EQ(f.gb->stack_layout->currentWidget(), f.gb->pvl_gb);
    }
}

TEST(Gbfs, PagingSkipsWhatIsNoImageAndDoesNotWrap) {
    Tree t({{"b.txt", 3}}, {"sub"});
    for (const char* n : {"a.png", "c.png", "gone.png", "e.png"}) t.picture(n, 20, 20);
    Fixture f(browse_disk);
    f.root(t.top);
    const QModelIndex top = f.model()->index(0, 0);
    // The rows in this order: a folder between two images, then a file that is gone.
    List rows(yb_list_newlist());
    for (auto [name, type] : std::vector<std::pair<const char*, const char*>>{{"a.png", "F"},
                                                                              {"b.txt", "F"},
                                                                              {"sub", "D"},
                                                                              {"c.png", "F"},
                                                                              {"gone.png", "F"},
                                                                              {"e.png", "F"}})
        make(rows.get(), t.top, name, type);
    ASSERT_TRUE(f.gb->set_child_list(top, rows.get()));
    ASSERT_EQ(remove((t.top + "/gone.png").c_str()), 0);
    f.gb->pvl_gb->set_root_index(top);
    ASSERT_EQ(f.current(), "a.png");

    EXPECT_EQ(f.gb->viewer_prev_image(), 0);
    EXPECT_EQ(f.current(), "a.png");
    EXPECT_EQ(f.gb->viewer_first_image(), 1);
    EXPECT_EQ(f.current(), "a.png");
    EXPECT_EQ(f.gb->stack_layout->currentWidget(), f.gb->piv_viewer);
    const std::vector<std::pair<int (yb_gGBfs::*)(), std::pair<int, const char*>>> steps{
        {&yb_gGBfs::viewer_next_image, {1, "c.png"}}, {&yb_gGBfs::viewer_next_image, {1, "e.png"}},
        {&yb_gGBfs::viewer_next_image, {0, "e.png"}}, {&yb_gGBfs::viewer_first_image, {1, "a.png"}},
        {&yb_gGBfs::viewer_last_image, {1, "e.png"}}, {&yb_gGBfs::viewer_prev_image, {1, "c.png"}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((f.gb->*steps[i].first)(), steps[i].second.first);
        EXPECT_EQ(f.current(), steps[i].second.second);
    }
    // The viewer's buttons reach the same operations.
    f.send(f.gb->piv_viewer, IMAGEVIEWER_FCK);
    EXPECT_EQ(f.current(), "a.png");
    f.send(f.gb->piv_viewer, IMAGEVIEWER_ECK);
    EXPECT_EQ(f.current(), "e.png");
    f.send(f.gb->pvl_gb, IMAGEVIEWER_FCK);  // from anyone else: not acted on
    EXPECT_EQ(f.current(), "e.png");
}

// ---------------------------------------------------------------- panel and buffer

TEST(Gbfs, PanelShowsNameSizeDateAndThePictureThroughTheBuffer) {
    Tree t({{"doc.txt", 10}});
    t.picture("a.png", 64, 48);
    Fixture f(browse_disk);
    f.root(t.top);
    List l(yb_list_newlist());
    yb_elem* pic = make(l.get(), t.top, "a.png", "F");
    yb_list_addprop(pic, "CPNT_SIZE", "3000000000");
    yb_list_addprop(pic, "CPNT_MTIME", "4102444800");  // 2100-01-01, past 32 bits
    ASSERT_EQ(f.gb->mf_display_image(pic), 1);
    EXPECT_EQ(f.gb->filename_label->text(), "a.png");
    EXPECT_FALSE(f.gb->size_label->isHidden());
    EXPECT_EQ(f.gb->size_label->text(), yb_gFile::size2string(3000000000LL));
    EXPECT_FALSE(f.gb->modtime_label->isHidden());
    EXPECT_EQ(f.gb->modtime_label->text(),
              yb_gDateTime::interface_date(
                  QDateTime::fromSecsSinceEpoch(4102444800LL, Qt::UTC).toLocalTime()));
    // Each line gets the width its text needs: a date with its hour and "am" or "pm" is
    // wider than the lines' usual 100 pixels.
    f.gb->modtime_label->setText(QStringLiteral("15 Dec 2026 10:08 pm"));
    settle();
    for (QLabel* line : {static_cast<QLabel*>(f.gb->size_label),
                         static_cast<QLabel*>(f.gb->modtime_label)}) {
        SCOPED_TRACE(line->objectName().toStdString());
        EXPECT_GE(line->width(), line->minimumSizeHint().width()) << line->text().toStdString();
        EXPECT_GE(line->width(), 100);
    }
    // The thumbnail arrives and the panel is filled again with it.
    const QPersistentModelIndex row = f.gb->current_image;
    ASSERT_TRUE(gt::wait_until(
        [&] { return f.gb->buffer_model->data(row, YB_ROLE_IMAGE).value<QImage>().width() > 0; }));
    settle();
    const auto premul = QImage::Format_ARGB32_Premultiplied;
    const QImage thumb = f.gb->image_label->pixmap().toImage().convertToFormat(premul);
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(
        thumb,
        f.gb->buffer_model->data(row, Qt::DecorationRole).value<QImage>().convertToFormat(premul));

    // Without size or time both lines hide; an element without picture keeps the old one.
    yb_elem* plain = make(l.get(), t.top, "doc.txt", nullptr);
    yb_list_addprop(plain, "CPNT_SIZE", "0");
    ASSERT_EQ(f.gb->mf_display_image(plain), 1);
    EXPECT_EQ(f.gb->filename_label->text(), "doc.txt");
    EXPECT_TRUE(f.gb->size_label->isHidden());
    EXPECT_TRUE(f.gb->modtime_label->isHidden());
    EXPECT_EQ(f.gb->image_label->pixmap().toImage().convertToFormat(premul), thumb);

    // Remote names are text, never markup.
    EXPECT_EQ(f.gb->filename_label->textFormat(), Qt::PlainText);
}

TEST(Gbfs, BufferKeeps101EntriesAndEvictsTheOldestRow) {
    Fixture f(browse_disk);
    f.root("");
    List l(yb_list_newlist());
    for (int i = 0; i < 101; ++i)
        ASSERT_EQ(f.gb->mf_display_image(
                      make(l.get(), "/nowhere", "f" + std::to_string(i) + ".txt", "F")),
                  1);
    EXPECT_EQ(f.gb->buffer_paths->size(), 101);
    EXPECT_EQ(f.gb->buffer_model->rowCount(), 101);
    const QPersistentModelIndex first = f.gb->buffer_indexes->first();
    // Shown again: no new row, and no younger either.
    ASSERT_EQ(f.gb->mf_display_image(make(l.get(), "/nowhere", "f0.txt", "F")), 1);
    EXPECT_EQ(f.gb->buffer_model->rowCount(), 101);
    ASSERT_EQ(f.gb->mf_display_image(make(l.get(), "/nowhere", "f101.txt", "F")), 1);
    EXPECT_EQ(f.gb->buffer_paths->size(), 101);
    EXPECT_EQ(f.gb->buffer_paths->first(), "/nowhere/f1.txt");
    EXPECT_EQ(f.gb->buffer_paths->last(), "/nowhere/f101.txt");
    EXPECT_FALSE(first.isValid());
    EXPECT_EQ(f.gb->buffer_model->rowCount(), 101);
    EXPECT_EQ(f.gb->filename_label->text(), "f101.txt");
}

TEST(Gbfs, CancelledLoadLeavesTheBufferAndShowingAgainMakesANewRow) {
    Tree t({});
    t.picture("a.png", 300, 200);
    Fixture f(browse_disk);
    f.root(t.top);
    List l(yb_list_newlist());
    yb_elem* pic = make(l.get(), t.top, "a.png", "F");
    // The panel already holds the top folder shown at start.
    const int rows = f.gb->buffer_model->rowCount();
    const QString path = QString::fromStdString(t.top + "/a.png");
    // No event is handled in between: the answer, if ready, is still queued and gets dropped.
    ASSERT_EQ(f.gb->mf_display_image(pic), 1);
    ASSERT_TRUE(f.gb->buffer_paths->contains(path));
    ASSERT_EQ(f.gb->mf_stop_loading(), 1);
    EXPECT_FALSE(f.gb->buffer_paths->contains(path));
    EXPECT_EQ(f.gb->buffer_model->rowCount(), rows + 1);
    settle();
    ASSERT_EQ(f.gb->mf_display_image(pic), 1);
    EXPECT_EQ(f.gb->buffer_model->rowCount(), rows + 2);
    EXPECT_EQ(f.gb->buffer_paths->count(path), 1);
    // clear_buffer with the models empties both models and the buffer.
    EXPECT_EQ(f.gb->clear_buffer(1, 1), 1);
    EXPECT_EQ(f.gb->buffer_model->rowCount(), 0);
    EXPECT_EQ(f.model()->rowCount(), 0);
    EXPECT_TRUE(f.gb->buffer_paths->isEmpty());
    EXPECT_FALSE(f.gb->current_image.isValid());
}

}  // namespace

#include "test_gbfs.moc"
