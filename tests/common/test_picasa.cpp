// Picasa album reader: settings, album listing and photo paths over album databases made here.
//
// The settings and the album index are process-wide and only grow, so the tests in this process
// point the settings at their own folders with a settings text and use album names of their
// own; what needs a fresh process (the settings built from the home folder) runs in yb_probe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "listsupport.h"
#include "testsupport.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_picasa.h"

namespace {

using kt::elements;
using kt::mkdirs;
using kt::Props;

// Builds the text of one album file, each property and photo on a line of its own. Nothing is
// escaped here: a caller that wants an ampersand passes "&amp;" itself. An empty description
// leaves its property out altogether, while the name is written even when empty.
std::string album_text(const std::string& name, const std::string& description,
                       const std::vector<std::string>& photos) {
    std::string s = "<picasa2album>\n <DBID>5f6e</DBID>\n";
    s += " <property name=\"uid\" type=\"string\" value=\"a1b2\"/>\n";
    if (!description.empty())
        s += " <property name=\"description\" type=\"string\" value=\"" + description + "\"/>\n";
    s += " <property name=\"name\" type=\"string\" value=\"" + name + "\"/>\n <files>\n";
    for (const auto& p : photos) s += "  <filename>" + p + "</filename>\n";
    return s + " </files>\n</picasa2album>\n";
}

// A database below base: PICASA_HOME base/db, the home folder base/home, My Pictures
// base/pics. Applied to the settings of this process.
struct Db {
    std::string home, user_home, pics;
    // The folders are made before the settings name them. The settings outlive this object and
    // stay in force until a later text replaces them, so each test that lists albums builds its
    // own Db first. The base path must hold no ';', which separates the pairs.
    explicit Db(const std::string& base)
        : home(base + "/db"), user_home(base + "/home"), pics(base + "/pics") {
        mkdirs(home);
        mkdirs(user_home);
        mkdirs(pics);
        std::string text = "PICASA_HOME=" + home +
                           ";PICASA_USER=anna;PICASA_HOME_USER=" + user_home +
                           ";My Pictures=" + pics;
        picasa_set_param(text.c_str());
    }
    // Puts an album file in a folder one level below the database, where the listing finds it; a
    // file directly in the database folder is not listed.
    void album(const std::string& folder, const std::string& file, const std::string& text) {
        mkdirs(home + "/" + folder);
        kt::write_file(home + "/" + folder + "/" + file, text);
    }
};

// Returns only the standard output. The exit status is dropped, so a probe that fails shows up as
// a text mismatch in the caller.
std::string probe_out(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {kt::program("yb_probe")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = kt::run(argv, env);
    return r.out;
}

// The account name of the effective user, empty when it has no passwd entry. The expected
// PICASA_USER comes from here and not from HOME, which names anna whoever runs the tests.
std::string user_name() {
    struct passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "";
}

}  // namespace

TEST(PicasaSettings, BuiltFromTheHomeFolderInAFreshProcess) {
    // No PICASA_HOME preference: the database folder is the default one below HOME.
    std::string out = probe_out({"picasa-param"}, {"HOME=/home/anna", "PICASA_HOME="});
    EXPECT_EQ("PICASA_HOME=/home/anna/AppData/Local/Google/Picasa2Albums;PICASA_USER=" +
                  user_name() + ";PICASA_HOME_USER=/home/anna\n",
              out);
    // The preference names another folder (runs of separators collapse).
    out = probe_out({"picasa-param"}, {"HOME=/home/anna", "PICASA_HOME=/srv//albums/"});
    // Only the doubled separator is reduced; the one at the end stays, so "/srv//albums/" gives
    // "/srv/albums/".
    EXPECT_EQ(
        "PICASA_HOME=/srv/albums/;PICASA_USER=" + user_name() + ";PICASA_HOME_USER=/home/anna\n",
        out);
    // A settings text applied first leaves only its own names: the text is incomplete.
    out =
        probe_out({"picasa-param", "PICASA_HOME=/x;PICASA_USER=u;=v;W=;junk"}, {"HOME=/home/anna"});
    // PICASA_HOME_USER is absent from the text and is not filled in from HOME, so there is no
    // complete settings text to return.
    EXPECT_EQ("NULL\n", out);
}

TEST(PicasaSettings, TextPairsReplaceSingleValues) {
    // All three values are set first because earlier tests in this process may have left others.
    picasa_set_param("PICASA_HOME=/first;PICASA_USER=bob;PICASA_HOME_USER=/home/bob");
    // The pair is split at its first '=', giving the value "/a=b". The empty pair between the two
    // ';' is skipped, and the empty PICASA_USER does not clear "bob".
    picasa_set_param("PICASA_HOME=/a=b;;PICASA_USER=;");  // a value keeps its own '='
    char* text = picasa_get_param();
    ASSERT_TRUE(text);
    EXPECT_STREQ("PICASA_HOME=/a=b;PICASA_USER=bob;PICASA_HOME_USER=/home/bob", text);
    // The settings text belongs to the caller and is released with yb_free.
    yb_free(text);
    EXPECT_STREQ("/a=b", picasa_get_root_path());
    EXPECT_EQ(1, picasa_set_root_path());  // settings exist: nothing rebuilt
    EXPECT_STREQ("/a=b", picasa_get_root_path());
}

TEST(PicasaAlbums, NameDescriptionAndPhotoCount) {
    kt::TempDir t;
    Db db(t.path());
    // None of these photos exists on disk: the count of 3 comes from the filename entries alone.
    db.album("2008", "summer.pal",
             album_text("Summer alpha", "Sea &amp; sun", {"[C]\\a.jpg", "$x\\b.jpg", "c"}));
    db.album("2008", "nameless.pal", "<filename>[C]\\z.jpg</filename>\n");
    kt::write_file(db.home + "/top-level.pal", album_text("Not an album", "", {}));
    PLIST list = picasa_get_album();
    ASSERT_TRUE(list);
    auto el = elements(list);
    yb_list_del(list);
    ASSERT_EQ(2u, el.size());
    std::map<std::string, Props> by_file;
    // Keyed by path, so the checks don't depend on the order in which the folder is read.
    for (auto& p : el) by_file[p["FILENAME"]] = p;
    Props& summer = by_file[db.home + "/2008/summer.pal"];
    EXPECT_EQ("Summer alpha", summer["DIRNAME"]);
    EXPECT_EQ("Sea &amp; sun", summer["DESCRIPTION"]);  // taken unchanged
    EXPECT_EQ("3", summer["NB_PHOTO"]);
    Props& nameless = by_file[db.home + "/2008/nameless.pal"];
    // Looked up with count(), since operator[] would add an empty DIRNAME and hide the difference
    // between absent and empty.
    EXPECT_EQ(0u, nameless.count("DIRNAME"));
    EXPECT_EQ("1", nameless["NB_PHOTO"]);
    EXPECT_EQ(1, picasa_album_exist("Summer alpha"));
    EXPECT_EQ(0, picasa_album_exist("Not an album"));
}

TEST(PicasaAlbums, PhotoPathsAreTranslated) {
    kt::TempDir t;
    Db db(t.path());
    mkdirs(t / "drive/pics");
    mkdirs(db.pics + "/2008");
    kt::write_file(t / "drive/pics/a.jpg", "aaaa");
    kt::write_file(db.pics + "/2008/b.jpg", "bb");
    kt::write_file(db.user_home + "/c.jpg", "c");
    int fd = open((db.pics + "/big.jpg").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // A sparse file of 3 * 2^30 = 3221225472 bytes, beyond what a signed 32-bit size can hold,
    // without writing the data.
    ASSERT_EQ(0, ftruncate(fd, 3LL << 30));
    close(fd);
    // The temporary path in drive form: "/tmp/x" would become "[C]\tmp\x\drive\pics\a.jpg".
    // Translation drops the "[C]" and turns the separators back.
    std::string drive_form = "[C]" + t.path() + "/drive/pics/a.jpg";
    for (char& c : drive_form)
        if (c == '/') c = '\\';
    // Seven entries, of which four resolve. "$Elsewhere" matches no setting and falls back to the
    // home folder; "My Pictures" works without its '$' too. The missing file and the two names
    // without a backslash are left out.
    db.album("x", "beta.pal",
             album_text("Beta", "",
                        {drive_form, "$My Pictures\\2008\\b.jpg", "$Elsewhere\\c.jpg",
                         "My Pictures\\big.jpg", "$My Pictures\\gone.jpg", "nobackslash.jpg",
                         "[C]nosep.jpg"}));
    PLIST photos = yb_list_newlist();
    // No listing has run in this test, so the lookup by name has to find the new album itself.
    ASSERT_EQ(1, picasa_get_album_file("Beta", photos));
    auto el = elements(photos);
    yb_list_del(photos);
    std::vector<std::string> got;
    for (auto& p : el) got.push_back(p["FILENAME"] + " " + p["FILESIZE"]);
    EXPECT_EQ(
        (std::vector<std::string>{t.path() + "/drive/pics/a.jpg 4", db.pics + "/2008/b.jpg 2",
                                  db.user_home + "/c.jpg 1", db.pics + "/big.jpg 3221225472"}),
        got);
    // The missing photo is still counted by the album listing.
    PLIST albums = picasa_get_album();
    ASSERT_TRUE(albums);
    auto al = elements(albums);
    yb_list_del(albums);
    // Albums of earlier tests may still be in the index, but the listing shows only the current
    // database.
    ASSERT_EQ(1u, al.size());
    EXPECT_EQ("7", al[0]["NB_PHOTO"]);

    PLIST none = yb_list_newlist();
    EXPECT_EQ(0, picasa_get_album_file("No such album", none));
    EXPECT_EQ(0, picasa_get_album_file("Beta", nullptr));
    yb_list_del(none);
}

TEST(PicasaAlbums, IndexKeepsTheFirstPathAndLongLinesAreSkipped) {
    kt::TempDir t;
    Db db(t.path());
    // A line of over 10000 characters, placed between the name and the photos so that a reader
    // stopping there would count none.
    std::string long_line = " <property name=\"token\" value=\"" + std::string(10000, 'x') + "\"/>";
    db.album("a", "g1.pal",
             "<property name=\"name\" type=\"string\" value=\"Gamma\"/>\n" + long_line +
                 "\n<filename>$x\\1.jpg</filename>\n<filename>$x\\2.jpg</filename>\n");
    PLIST first = picasa_get_album();
    ASSERT_TRUE(first);
    auto el = elements(first);
    yb_list_del(first);
    ASSERT_EQ(1u, el.size());
    EXPECT_EQ("2", el[0]["NB_PHOTO"]);  // the photos after the long line still count
    std::string first_path = db.home + "/a/g1.pal";
    EXPECT_STREQ(first_path.c_str(), picasa_get_album_path("Gamma"));

    // A second file with the same album name. The listing shows both, but the name keeps leading
    // to the path indexed first.
    db.album("b", "g2.pal", album_text("Gamma", "", {}));
    PLIST second = picasa_get_album();
    ASSERT_TRUE(second);
    EXPECT_EQ(2, yb_list_count(second));
    yb_list_del(second);
    EXPECT_STREQ(first_path.c_str(), picasa_get_album_path("Gamma"));
    EXPECT_EQ(nullptr, picasa_get_album_path("Delta"));
}

TEST(PicasaAlbums, MissingDatabaseAndFiles) {
    kt::TempDir t;
    // Only PICASA_HOME is replaced; the folder it names is never created. The listing then gives a
    // null pointer, not an empty list.
    std::string text = "PICASA_HOME=" + t.path() + "/none";
    picasa_set_param(text.c_str());
    EXPECT_EQ(nullptr, picasa_get_album());
    PLIST list = yb_list_newlist();
    EXPECT_EQ(0, picasa_get_album_info((t / "missing.pal").c_str(), list));
    // A file that can't be read adds nothing to the caller's list, which the caller still has to
    // delete.
    EXPECT_EQ(0, yb_list_count(list));
    EXPECT_EQ(0, picasa_get_album_info((t / "missing.pal").c_str(), nullptr));
    EXPECT_EQ(0, picasa_treat_album_dir((t / "none").c_str(), list));
    yb_list_del(list);
}
