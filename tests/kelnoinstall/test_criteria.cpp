// The selection criteria shared by the file windows and the process-wide listing filter.
#include <gtest/gtest.h>

#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

#include <unistd.h>

#include "FileCriteria.h"
#include "ListingFilter.h"
#include "yb_gCheckBox.h"
#include "yb_gLineEdit.h"
#include "yb_gPage.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace fs = std::filesystem;

namespace {

using List = yb_list_ptr;

// The file-type list: Audio, Video, Photo with these POWER values and FILETYPEIDs 10, 11, 12.
List types(int audio, int video, int photo) {
    // The returned pointer owns the list. Tests hand get() to the criteria, which work on a copy,
    // and theirs is freed at the end of the scope.
    List l(yb_list_newlist());
    const struct {
        const char* name;
        int power;
        const char* id;
    } rows[] = {{"Audio", audio, "10"}, {"Video", video, "11"}, {"Photo", photo, "12"}};
    for (const auto& r : rows) {
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        yb_list_addprop(e, "TYPENAME", r.name);
        yb_list_addprop(e, "POWER", std::to_string(r.power).c_str());
        yb_list_addprop(e, "FILETYPEID", r.id);
    }
    return l;
}

// An extension element with its EXT properties in the order given.
void add_exts(yb_list* l, const char* id, std::initializer_list<std::string> exts) {
    // One element stands for one file type: EXT is repeated for each extension, and FILETYPEID
    // ties the element to the type list.
    yb_elem* e = yb_list_addelem(l, nullptr);
    for (const std::string& x : exts) yb_list_addprop(e, "EXT", x.c_str());
    yb_list_addprop(e, "FILETYPEID", id);
}

// The element belongs to the list in holder. The next call with the same holder frees that list,
// so an element from an earlier call must not be used any more.
yb_elem* record(List& holder, std::initializer_list<std::pair<const char*, const char*>> props) {
    holder.reset(yb_list_newlist());
    yb_elem* e = yb_list_addelem(holder.get(), nullptr);
    for (const auto& [name, value] : props) yb_list_addprop(e, name, value);
    return e;
}

// A page with the options panel's widgets bound to a criteria helper.
struct Panel {
    // The page comes first because the widgets below are built with it as their parent, and it
    // deletes them. The criteria, declared last, go before the widgets they are bound to.
    yb_gPage page{nullptr, QStringLiteral("crit"), 0};
    yb_gLineEdit* max = new yb_gLineEdit(&page, QStringLiteral("ple_max"), 1);
    yb_gLineEdit* min = new yb_gLineEdit(&page, QStringLiteral("ple_min"), 1);
    yb_gCheckBox* audio = new yb_gCheckBox(&page, QStringLiteral("pcb_audio"), QStringLiteral("Music"));
    yb_gCheckBox* video = new yb_gCheckBox(&page, QStringLiteral("pcb_video"), QStringLiteral("Video"));
    yb_gCheckBox* image = new yb_gCheckBox(&page, QStringLiteral("pcb_image"), QStringLiteral("Photos"));
    FileCriteria criteria{"BrowserPage"};
    // bind takes the maximum before the minimum, then Audio, Video and Photo. Swapping two
    // arguments of the same type would compile and tie a box to the wrong bit.
    Panel() { criteria.bind(&page, max, min, audio, video, image); }
};

class Criteria : public ::testing::Test {
protected:
    // The listing filter is process-wide, so it is reset on both sides of a test: nothing leaks in
    // from earlier tests or out to later ones.
    void SetUp() override { listing_filter::reset(); }
    void TearDown() override { listing_filter::reset(); }
};

}  // namespace

TEST_F(Criteria, AlbumRecordTicksAllThreeBoxesAndLeavesTheListingFilter) {
    // 77 is a marker: the record below carries a maximum of 0, and the 77 still being there shows
    // that set_criteria leaves the listing filter alone.
    listing_filter::set_max_file_size(77);
    Panel p;
    List holder;
    ASSERT_TRUE(p.criteria.set_criteria(record(
        holder, {{"MAX_FILE_SIZE", "0"}, {"MIN_FILE_SIZE", "0"}, {"FILTER", "7"}, {"CATEGORYID", "4"}})));
    EXPECT_EQ(p.criteria.max_size, 0);
    EXPECT_EQ(p.criteria.filter, 7u);
    EXPECT_EQ(p.criteria.category, 4u);
    EXPECT_EQ(listing_filter::get().max_kb, 77);
    // POWER is the number of the type's bit in the filter: 0, 1 and 2 stand for the values 1, 2
    // and 4, so filter 7 ticks the three boxes.
    List t = types(0, 1, 2);
    ASSERT_TRUE(p.criteria.set_filetype_list(t.get()));
    EXPECT_TRUE(p.audio->isChecked());
    EXPECT_TRUE(p.video->isChecked());
    EXPECT_TRUE(p.image->isChecked());
    // The page keeps a copy: the caller's list is its own.
    EXPECT_NE(p.criteria.filetype_list, t.get());
    // POWER is taken modulo 32; a filter with bit 1 only ticks Video alone.
    p.criteria.filter = 2;
    // 32, 33 and 34 modulo 32 are again the bits 0, 1 and 2. Filter 2 has bit 1 set, which is
    // Video's 33.
    List wrapped = types(32, 33, 34);
    ASSERT_TRUE(p.criteria.set_filetype_list(wrapped.get()));
    EXPECT_FALSE(p.audio->isChecked());
    EXPECT_TRUE(p.video->isChecked());
    EXPECT_FALSE(p.image->isChecked());
}

TEST_F(Criteria, RecordFailsAtTheFirstMissingPropertyKeepingWhatItRead) {
    Panel p;
    List holder;
    EXPECT_FALSE(p.criteria.set_criteria(nullptr));
    // CATEGORYID is missing, so the call fails, but the three properties read before it have
    // already been stored.
    EXPECT_FALSE(p.criteria.set_criteria(
        record(holder, {{"MAX_FILE_SIZE", "307200"}, {"MIN_FILE_SIZE", "100"}, {"FILTER", "5"}})));
    EXPECT_EQ(p.criteria.max_size, 307200);
    EXPECT_EQ(p.criteria.min_size, 100);
    EXPECT_EQ(p.criteria.filter, 5u);
    // A negative size is sign-extended; an unreadable one stops there.
    EXPECT_FALSE(p.criteria.set_criteria(record(holder, {{"MAX_FILE_SIZE", "-1"}, {"MIN_FILE_SIZE", "x"}})));
    EXPECT_EQ(p.criteria.max_size, -1);
    // The 100 is left from the record before: "x" can't be read, so the minimum was not
    // overwritten, while the -1 of the maximum was already in.
    EXPECT_EQ(p.criteria.min_size, 100);
}

TEST_F(Criteria, MissingTypeStopsTheBoxesWhereItIs) {
    Panel p;
    p.criteria.filter = 7;
    List t(yb_list_newlist());
    yb_elem* e = yb_list_addelem(t.get(), nullptr);
    yb_list_addprop(e, "TYPENAME", "Audio");
    yb_list_addprop(e, "POWER", "0");
    e = yb_list_addelem(t.get(), nullptr);
    yb_list_addprop(e, "TYPENAME", "Photo");
    yb_list_addprop(e, "POWER", "2");
    // The list is installed; the boxes stop at the missing Video.
    EXPECT_TRUE(p.criteria.set_filetype_list(t.get()));
    // The boxes are set in the order Audio, Video, Photo. Photo stays unticked although filter 7
    // has its bit, because the walk ends at Video.
    EXPECT_TRUE(p.audio->isChecked());
    EXPECT_FALSE(p.video->isChecked());
    EXPECT_FALSE(p.image->isChecked());
    // The same gap is reported here, while set_filetype_list hides it behind its true.
    EXPECT_FALSE(p.criteria.update_filetype_info());
}

TEST_F(Criteria, ExtensionTextFollowsTheFilter) {
    Panel p;
    List t = types(0, 1, 2);
    List x(yb_list_newlist());
    add_exts(x.get(), "10", {"mp3", "wav"});
    add_exts(x.get(), "12", {"jpg"});
    ASSERT_TRUE(p.criteria.set_filetype_list(t.get()));

    // The way from filter to text goes bit, POWER, FILETYPEID, EXT. Filter 5 has bits 0 and 2,
    // which are Audio and Photo with the ids 10 and 12, so "mp3|wav" is joined with "jpg".
    struct Case {
        uint32_t filter;
        bool ok;
        const char* text;
    } cases[] = {
        {5, true, "mp3|wav|jpg"},
        {4, true, "jpg"},
        {0, true, ""},
        {0x8 | 1, true, "mp3|wav"},  // bits of other types contribute nothing
        {2, false, nullptr},         // Video has no extension element
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        p.criteria.filter = c.filter;
        // The list is assigned directly, because set_extension_list would also write the listing
        // filter, which is tested further down. The copy then has to be deleted by hand and the
        // pointer cleared at the end of each pass.
        p.criteria.extension_list = yb_list_copylist(x.get());
        // The starting text shows that filter 0 really writes an empty string and doesn't just
        // leave the buffer as it was.
        char buf[1024] = "unchanged";
        EXPECT_EQ(p.criteria.extensions_from_filter(buf, sizeof buf), c.ok);
        if (c.ok) {
            EXPECT_STREQ(buf, c.text);
        }
        yb_list_del(p.criteria.extension_list);
        p.criteria.extension_list = nullptr;
    }

    // Installing the list writes the listing filter; a failure keeps the previous text and
    // still reports success.
    p.criteria.filter = 5;
    EXPECT_TRUE(p.criteria.set_extension_list(x.get()));
    EXPECT_EQ(listing_filter::get().extensions, "mp3|wav|jpg");
    p.criteria.filter = 2;
    EXPECT_TRUE(p.criteria.set_extension_list(x.get()));
    EXPECT_EQ(listing_filter::get().extensions, "mp3|wav|jpg");
    // A null list is accepted but changes nothing: the list installed before stays in place.
    EXPECT_TRUE(p.criteria.set_extension_list(nullptr));
    EXPECT_NE(p.criteria.extension_list, nullptr);
}

TEST_F(Criteria, ExtensionTextOverTheBufferFails) {
    Panel p;
    List t = types(0, 1, 2);
    ASSERT_TRUE(p.criteria.set_filetype_list(t.get()));
    p.criteria.filter = 1;
    // Extensions of three letters, each with its bar: 1020 characters fit, 1024 do not.
    auto with = [](int count, int len) {
        List x(yb_list_newlist());
        yb_elem* e = yb_list_addelem(x.get(), nullptr);
        for (int i = 0; i < count; ++i) yb_list_addprop(e, "EXT", std::string(len, 'a').c_str());
        yb_list_addprop(e, "FILETYPEID", "10");
        return x;
    };
    List fits = with(255, 3), over = with(256, 3);
    ASSERT_TRUE(p.criteria.set_extension_list(fits.get()));
    // 255 times three letters and a bar make 1020. The bar after the last extension is dropped,
    // which leaves 1019.
    EXPECT_EQ(listing_filter::get().extensions.size(), 1019u);
    ASSERT_TRUE(p.criteria.set_extension_list(over.get()));
    // 256 extensions would need 1024, so the text is not built. The call still returns true, and
    // the filter keeps the 1019 characters from before.
    EXPECT_EQ(listing_filter::get().extensions.size(), 1019u);
    char small[8];
    // A direct assignment doesn't release the list installed before, so it is deleted first.
    yb_list_del(p.criteria.extension_list);
    p.criteria.extension_list = yb_list_copylist(with(2, 2).get());
    // Two extensions of two letters count 2 x 3 = 6 with their bars, below the 8 of the buffer.
    EXPECT_TRUE(p.criteria.extensions_from_filter(small, sizeof small));
    EXPECT_STREQ(small, "aa|aa");
    yb_list_del(p.criteria.extension_list);
    p.criteria.extension_list = yb_list_copylist(with(2, 3).get());
    // Two of three letters count 2 x 4 = 8, which reaches the buffer size and fails, just as 1024
    // does for the large one.
    EXPECT_FALSE(p.criteria.extensions_from_filter(small, sizeof small));
}

TEST_F(Criteria, SizeTexts) {
    // Sizes are in kilobytes: 35 GB is 35 x 1024 x 1024 = 36700160. Error 2 means a number with an
    // unknown unit, error 1 a missing number or unit or a size too large. Only the unit's first
    // letter counts and it must be a capital, so "1 MX" passes and "560 kB" doesn't. 2047 GB is
    // the last whole gigabyte accepted; 2048 GB would be 2147483648 KB, one more than a signed
    // 32-bit number holds.
    struct Case {
        const char* text;
        int64_t kb;
        int err;
    } cases[] = {
        {"35 GB", 36700160, 0},
        {"300 MB", 307200, 0},
        {"560 KB", 560, 0},
        {"1 MX", 1024, 0},
        {"0 KB", 0, 0},
        {"2047 GB", 2146435072, 0},
        {"560 kB", -1, 2},
        {"5 TB", -1, 2},
        {"560", -1, 1},
        {"", -1, 1},
        {"MB", -1, 1},
        {"x1 MB", -1, 1},
        {"2048 GB", -1, 1},
        {"9999 GB", -1, 1},
        {"99999999999999999999 KB", -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int err = 0;
        EXPECT_EQ(FileCriteria::check_size_syntax(c.text, &err), c.kb);
        EXPECT_EQ(err, c.err);
    }
    // The text uses the largest unit that fits and cuts the fraction off: 1536 KB is one and a
    // half megabytes and shows as "1 MB".
    struct Shown {
        int64_t kb;
        const char* text;
    } shown[] = {{307200, "300 MB"}, {1536, "1 MB"}, {0, "0 KB"},
                 {1572864, "1 GB"},  {560, "560 KB"}, {36700160, "35 GB"}};
    for (const Shown& s : shown) EXPECT_EQ(FileCriteria::size_text(s.kb), s.text);
}

TEST_F(Criteria, PanelReadsBackSizesAndBoxes) {
    Panel p;
    List t = types(0, 1, 2);
    ASSERT_TRUE(p.criteria.set_filetype_list(t.get()));
    // 1536 is chosen because it doesn't survive the trip through the field: it is shown as "1 MB"
    // and read back as 1024.
    p.criteria.max_size = 1536;
    p.criteria.min_size = 0;
    // Bit 7 belongs to none of the three types. It has to be gone after the panel is read, when
    // only Photo's 4 remains.
    p.criteria.filter = 0x80 | 1;
    ASSERT_TRUE(p.criteria.init_options_panel());
    EXPECT_EQ(p.max->text().simplified(), QStringLiteral("1 MB"));
    EXPECT_EQ(p.min->text().simplified(), QStringLiteral("0 KB"));
    p.image->setChecked(true);
    p.audio->setChecked(false);
    // Unchanged sizes store what the fields show; the filter is rebuilt from 0.
    ASSERT_TRUE(p.criteria.update_criteria_info());
    EXPECT_EQ(p.criteria.max_size, 1024);
    EXPECT_EQ(p.criteria.filter, 4u);

    // An error keeps the stored size; the maximum is stored when the minimum fails.
    p.max->set_text("2048 GB");
    EXPECT_FALSE(p.criteria.update_criteria_info());
    EXPECT_EQ(p.criteria.max_size, 1024);
    p.max->set_text("1 GB");
    // An empty minimum fails the whole call, but the maximum is read first, so 1 GB is already
    // stored as 1048576.
    p.min->clear();
    EXPECT_FALSE(p.criteria.update_criteria_info());
    EXPECT_EQ(p.criteria.max_size, 1048576);

    // The edit of a size field writes the page and the listing filter.
    p.min->set_text("100 KB");
    EXPECT_TRUE(p.criteria.size_field_finished(p.min));
    EXPECT_TRUE(p.criteria.size_field_finished(p.max));
    EXPECT_EQ(listing_filter::get().min_kb, 100);
    EXPECT_EQ(listing_filter::get().max_kb, 1048576);
    p.max->set_text("5 TB");
    // An unknown unit is refused before anything is written, so the listing filter keeps its
    // earlier maximum.
    EXPECT_FALSE(p.criteria.size_field_finished(p.max));
    EXPECT_EQ(listing_filter::get().max_kb, 1048576);

    // A user's tick rebuilds the listing filter's extension text.
    List x(yb_list_newlist());
    add_exts(x.get(), "10", {"mp3"});
    add_exts(x.get(), "12", {"jpg", "png"});
    add_exts(x.get(), "11", {"avi"});
    p.criteria.extension_list = yb_list_copylist(x.get());
    // Photo is still ticked from above, so the filter becomes 1 + 4 = 5. The text follows the
    // types chosen, and avi stays out because Video is unticked.
    p.audio->setChecked(true);
    EXPECT_TRUE(p.criteria.type_box_changed());
    EXPECT_EQ(listing_filter::get().extensions, "mp3|jpg|png");

    // The selection result's three list-level properties.
    List result(yb_list_newlist());
    ASSERT_TRUE(p.criteria.add_to_result(result.get()));
    EXPECT_STREQ(yb_list_getlprop(result.get(), "MAX_FILE_SIZE"), "1048576");
    EXPECT_STREQ(yb_list_getlprop(result.get(), "MIN_FILE_SIZE"), "100");
    // The 5 shows that type_box_changed updated the criteria's own filter as well as the listing
    // filter.
    EXPECT_STREQ(yb_list_getlprop(result.get(), "FILTER"), "5");
}

TEST_F(Criteria, ListingAppliesExtensionsAndBoundsInKilobytes) {
    // The process id in the name keeps runs going on at the same time apart, and remove_all clears
    // what an earlier run with the same id may have left.
    const fs::path dir = fs::path(testing::TempDir()) / ("crit_listing_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    auto make = [&dir](const char* name, size_t size) {
        std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
    };
    make("a.mp3", 1000);
    // Exactly 100 x 1024 bytes, right on the bound used below. d.JPG is one byte larger, so only
    // the maximum tells the two apart.
    make("b.jpg", 102400);
    make("c.txt", 10);
    make("d.JPG", 102401);
    auto names = [&dir] {
        std::set<std::string> out;
        yb_list* l = my_get_dir_content(dir.c_str());
        // A marker entry makes a failed listing differ from that of an empty folder, which would
        // give an empty set.
        if (!l) return std::set<std::string>{"<null>"};
        for (int i = 0; i < yb_list_count(l); ++i)
            out.insert(yb_list_getprop(yb_list_elem_at(l, i), "CPNT_NAME"));
        // The listing belongs to the caller and is deleted once the names are copied out.
        yb_list_del(l);
        return out;
    };
    listing_filter::set_search_extension("mp3|wav|jpg");
    // The extension is compared without regard to case, which lets d.JPG through. The folder sub
    // passes whatever the extensions and bounds are.
    EXPECT_EQ(names(), (std::set<std::string>{"a.mp3", "b.jpg", "d.JPG", "sub"}));
    // A minimum of 100 KB keeps b.jpg at the bound.
    listing_filter::set_min_file_size(100);
    EXPECT_EQ(names(), (std::set<std::string>{"b.jpg", "d.JPG", "sub"}));
    // A maximum of 100 KB keeps it too, and drops the byte beyond.
    listing_filter::set_max_file_size(100);
    EXPECT_EQ(names(), (std::set<std::string>{"b.jpg", "sub"}));
    // A bound of 0 switches that limit off, so the next listing depends on the extensions alone.
    listing_filter::set_min_file_size(0);
    listing_filter::set_max_file_size(0);
    // No file type chosen: every file, as the backup takes them (its bounds still apply).
    listing_filter::set_search_extension("");
    EXPECT_EQ(names(), (std::set<std::string>{"a.mp3", "b.jpg", "c.txt", "d.JPG", "sub"}));
    listing_filter::set_min_file_size(100);
    EXPECT_EQ(names(), (std::set<std::string>{"b.jpg", "d.JPG", "sub"}));
    listing_filter::set_min_file_size(0);
    EXPECT_EQ(names().count("<null>"), 0u);
    // A folder that can't be read and a null path both give null, not an empty list.
    EXPECT_EQ(my_get_dir_content((dir / "missing").c_str()), nullptr);
    EXPECT_EQ(my_get_dir_content(nullptr), nullptr);
    // 1024 characters are refused here too, the same limit that the extension text met above.
    EXPECT_FALSE(listing_filter::set_search_extension(std::string(1024, 'a').c_str()));
    fs::remove_all(dir);
}
