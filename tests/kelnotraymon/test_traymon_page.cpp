// The offered-services page in the tray manager's window: the defaults, the user's changes, the
// profile kelno.pref written byte for byte and read back, Cancel, a failed write and the lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "GMMainPage.h"
#include "GMSelectionPage.h"
#include "dv_common.h"
#include "traymontest.h"
#include "yb_file.h"
#include "yb_gCheckBox.h"
#include "yb_gComboBox.h"
#include "yb_gLabel.h"
#include "yb_gPushButton.h"
#include "yb_gWizardWindow.h"
#include "yb_list.h"
#include "yb_mem.h"

namespace {

using Props = std::vector<std::pair<std::string, std::string>>;

// The record-list file of list-level properties, in file order.
std::string profile_bytes(const Props& props) {
    // An L opens the list, each property is P, the name, a NUL, the value and a NUL, and a small l
    // closes it. RELAY set to 1 alone gives 11 bytes: L, P, five letters, NUL, 1, NUL, l.
    std::string out = "L";
    for (const auto& [name, value] : props) {
        out += 'P' + name;
        // Added as a single char so that the NUL goes into the string; as a C string literal it
        // would end at once and add nothing.
        out += '\0';
        out += value;
        out += '\0';
    }
    return out + "l";
}

std::string profile_path() {
    return tt::app() / "conf/kelno.pref";
}

// What the page shows.
struct Shown {
    bool server, relay;
    std::string server_n, relay_n;
    bool server_choice, relay_choice;  // label and box enabled
    bool apply;
    // The button's text tells the page's state: "Exit" while nothing is changed, "Cancel" once
    // there is a change to drop.
    std::string cancel;
    // Compares every field, so one EXPECT_EQ on a Shown checks the whole page and also catches a
    // control that changed by accident.
    bool operator==(const Shown&) const = default;
};

// gtest prints a failed comparison through this operator; without it the message would show raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "{server " << s.server << " " << s.server_n << " (enabled " << s.server_choice
              << "), relay " << s.relay << " " << s.relay_n << " (enabled " << s.relay_choice
              << "), apply " << s.apply << ", " << s.cancel << "}";
}

// The tray manager's window with its main page and page, shown as Configuration shows it.
struct Window {
    Window() {
        win = std::make_unique<yb_gWizardWindow>(nullptr, QStringLiteral("traymon"), true);
        main = new GMMainPage(win.get(), QStringLiteral("GMMainPage"));
        win->initBasicWindow(main);
        win->resize(600, 330);
        win->show();
        // The page is taken from the main page, so it can only be set once that one is built.
        page = main->selection;
        tt::settle();
    }
    Shown shown() {
        // Reads the NAME of the chosen element. No element or no NAME gives "-", which matches no
        // expected value and keeps a null pointer out of std::string.
        auto name = [](yb_gComboBox* box) {
            yb_elem* e = box->get_current_elem();
            const char* n = e ? yb_list_getprop(e, "NAME") : nullptr;
            return std::string(n ? n : "-");
        };
        return {page->pcb_asc->isChecked(),
                page->pcb_arc->isChecked(),
                name(page->pco_asc),
                name(page->pco_ars),
                page->pla_asc->isEnabled() && page->pco_asc->isEnabled(),
                page->pla_ars->isEnabled() && page->pco_ars->isEnabled(),
                page->applyButton->isEnabled(),
                page->cancelButton->text().toStdString()};
    }
    void apply() { tt::click(page->applyButton); }
    void cancel() { tt::click(page->cancelButton); }
    // Owns the window; main and page are plain pointers used only while it lives.
    std::unique_ptr<yb_gWizardWindow> win;
    GMMainPage* main;
    GMSelectionPage* page;
};

const Shown kDefaults{true, true, "1", "1", true, true, false, "Exit"};

class TraymonPage : public ::testing::Test {
protected:
    // The mode comes first: a test may leave conf at 0555, and nothing could be removed from it
    // then. unlink takes away a profile file, rmdir an empty folder in its place; the one that
    // doesn't fit fails harmlessly, so the results are ignored.
    void SetUp() override {
        chmod((tt::app() / "conf").c_str(), 0755);
        unlink(profile_path().c_str());
        rmdir(profile_path().c_str());
    }
    void TearDown() override { SetUp(); }
};

TEST_F(TraymonPage, WithoutProfileBothServicesAreOnWithOneEach) {
    Window w;
    EXPECT_EQ("traymon_GMMainPage_selection", w.page->objectName().toStdString());
    EXPECT_EQ(kDefaults, w.shown());
    EXPECT_EQ(8, w.page->pco_asc->count());
    EXPECT_EQ(4, w.page->pco_ars->count());
    // Exit on a clean page hides the window; the page keeps what it holds.
    w.cancel();
    EXPECT_FALSE(w.win->isVisible());
    EXPECT_EQ(kDefaults, w.shown());
}

TEST_F(TraymonPage, UncheckingAServiceGreysItsChoiceAndEnablesApply) {
    Window w;
    tt::click(w.page->pcb_asc);
    // The greyed choice keeps its value: switching a service off does not reset its number.
    EXPECT_EQ((Shown{false, true, "1", "1", false, true, true, "Cancel"}), w.shown());
    tt::click(w.page->pcb_arc);
    EXPECT_EQ((Shown{false, false, "1", "1", false, false, true, "Cancel"}), w.shown());
    tt::click(w.page->pcb_asc);
    EXPECT_EQ((Shown{true, false, "1", "1", true, false, true, "Cancel"}), w.shown());
}

TEST_F(TraymonPage, ApplyWritesTheSevenPropertiesAndLeavesThePageClean) {
    Window w;
    tt::click(w.page->pcb_asc);
    // pick takes the index, not the number shown: index 2 is "3", and index 1 below is "2".
    tt::pick(w.page->pco_asc, 2);
    tt::pick(w.page->pco_ars, 1);
    w.apply();
    // The order counts, as the file is compared byte for byte. The one server check box sets all
    // four PROVIDE_ properties, the relay box only RELAY.
    const std::string expected = profile_bytes({{"RELAY_PARALLELISM", "2"},
                                                {"SERVER_PARALLELISM", "3"},
                                                {"RELAY", "1"},
                                                {"PROVIDE_RST", "0"},
                                                {"PROVIDE_MIG", "0"},
                                                {"PROVIDE_CPY", "0"},
                                                {"PROVIDE_BKP", "0"}});
    // Checks the helper's own output: the names take 17 + 18 + 5 + 4 * 11 = 84 bytes, the seven
    // properties add 4 each for P, two NULs and a one-digit value, and L and l make it 114.
    ASSERT_EQ(114u, expected.size());
    EXPECT_EQ(expected, kt::read_file(profile_path()));
    EXPECT_EQ((Shown{false, true, "3", "2", false, true, false, "Exit"}), w.shown());
    // The temporary file went into place: conf holds the profile alone.
    int entries = 0;
    sfdesc* d = yb_opendir((tt::app() / "conf").c_str());
    for (char* n; (n = yb_readdir(d));)
        if (strcmp(n, ".") && strcmp(n, "..")) ++entries;
    yb_closedir(d);
    EXPECT_EQ(1, entries);
}

TEST_F(TraymonPage, ProfilesAreShownUpToTheFirstParallelismNotOffered) {
    // A server parallelism of 9 leaves even RELAY "0" unread, so the relay stays on; a relay
    // parallelism of 5 comes after the rest and costs only its own choice. Switches are read as
    // numbers: "00" is off, while "no" and an empty value are on.
    const struct {
        const char* what;
        Props profile;
        Shown shown;
    } cases[] = {
        {"only PROVIDE_BKP decides the server service",
         {{"PROVIDE_BKP", "0"}, {"PROVIDE_CPY", "1"}, {"PROVIDE_MIG", "1"}, {"PROVIDE_RST", "1"},
          {"RELAY", "1"}, {"SERVER_PARALLELISM", "4"}, {"RELAY_PARALLELISM", "3"}},
         {false, true, "4", "3", false, true, false, "Exit"}},
        {"server parallelism 9 stops the loading",
         {{"PROVIDE_BKP", "1"}, {"RELAY", "0"}, {"SERVER_PARALLELISM", "9"},
          {"RELAY_PARALLELISM", "2"}},
         {true, true, "1", "1", true, true, false, "Exit"}},
        {"relay parallelism 5 is not offered",
         {{"PROVIDE_BKP", "00"}, {"RELAY", "0"}, {"SERVER_PARALLELISM", "8"},
          {"RELAY_PARALLELISM", "5"}},
         {false, false, "8", "1", false, false, false, "Exit"}},
        {"absent properties: on, first choice",
         {{"OTHER", "x"}},
         {true, true, "1", "1", true, true, false, "Exit"}},
        {"a switch that is no number is on",
         {{"PROVIDE_BKP", "no"}, {"RELAY", ""}, {"SERVER_PARALLELISM", "2"}},
         {true, true, "2", "1", true, true, false, "Exit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the window is made, since the page loads the profile while it is being
        // built.
        kt::write_file(profile_path(), profile_bytes(c.profile));
        Window w;
        EXPECT_EQ(c.shown, w.shown());
    }
}

TEST_F(TraymonPage, CancelShowsTheStoredValuesAgain) {
    const Props stored{{"PROVIDE_BKP", "0"}, {"RELAY", "0"}, {"SERVER_PARALLELISM", "5"},
                       {"RELAY_PARALLELISM", "2"}};
    kt::write_file(profile_path(), profile_bytes(stored));
    Window w;
    const Shown loaded{false, false, "5", "2", false, false, false, "Exit"};
    ASSERT_EQ(loaded, w.shown());
    // Checking the box first enables the server choice that the next line changes.
    tt::click(w.page->pcb_asc);
    tt::pick(w.page->pco_asc, 0);
    w.cancel();
    EXPECT_TRUE(w.win->isVisible()) << "Cancel of a change keeps the window";
    EXPECT_EQ(loaded, w.shown());
    // After an Apply, Cancel shows the applied values.
    tt::click(w.page->pcb_arc);
    w.apply();
    // Index 3 is "4", a change made after the Apply, so Cancel has to go back to the applied "2"
    // and not to the page's last look.
    tt::pick(w.page->pco_ars, 3);
    w.cancel();
    EXPECT_EQ((Shown{false, true, "5", "2", false, true, false, "Exit"}), w.shown());
    // Without a profile, the defaults.
    unlink(profile_path().c_str());
    // The click makes the page modified; on a clean page the button would be Exit and hide the
    // window instead of loading again.
    tt::click(w.page->pcb_arc);
    w.cancel();
    EXPECT_EQ(kDefaults, w.shown());
}

TEST_F(TraymonPage, AFailedWriteKeepsThePageModifiedAndSaysSo) {
    // A read-only conf stops the write of a user; root writes anyway, so a folder in the
    // profile's place stands in for it there.
    const bool root = geteuid() == 0;
    if (root)
        kt::mkdirs(profile_path() + "/held");
    else
        chmod((tt::app() / "conf").c_str(), 0555);
    Window w;
    tt::click(w.page->pcb_asc);
    w.apply();
    EXPECT_TRUE(w.page->pla_failed->isVisible());
    EXPECT_EQ("Failed to save the configuration", w.page->pla_failed->text().toStdString());
    // The user's change stays on the page and Apply stays enabled, so the write can be tried
    // again.
    EXPECT_EQ((Shown{false, true, "1", "1", false, true, true, "Cancel"}), w.shown());
    w.cancel();
    EXPECT_FALSE(w.page->pla_failed->isVisible());
    EXPECT_EQ(kDefaults, w.shown());
    // Empties the folder so that the rmdir in TearDown can remove it; the mode of conf is restored
    // there too.
    if (root) rmdir((profile_path() + "/held").c_str());
}

TEST_F(TraymonPage, ApplyWaitsForTheProfileLock) {
    Window w;
    tt::click(w.page->pcb_arc);
    // The caller frees this name, and only after the join, because the holder thread still uses it
    // to unlock.
    char* lockname = dorv_kelnopref_lockfile();
    std::atomic<bool> held{false}, released{false}, written_while_held{false};
    std::thread holder([&] {
        int handle = -1;
        if (!yb_lock_file(lockname, 1, &handle)) return;
        held = true;
        // Long enough for the Apply on the main thread to run into the held lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // SetUp removed the profile, so a file found here could only come from an Apply that did
        // not wait.
        written_while_held = kt::file_exists(profile_path());
        // Set before the unlock: set after it, Apply could take the lock and return while the flag
        // was still false, and the test would fail by chance.
        released = true;
        yb_unlock_file(lockname, handle);
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Starts only once the lock is known to be held, and blocks this thread until the holder lets
    // go.
    w.apply();
    EXPECT_TRUE(released) << "Apply went on before the lock was free";
    holder.join();
    yb_free(lockname);
    EXPECT_FALSE(written_while_held);
    // Only the relay was switched off; the other six properties are written with their defaults.
    EXPECT_EQ(profile_bytes({{"RELAY_PARALLELISM", "1"},
                             {"SERVER_PARALLELISM", "1"},
                             {"RELAY", "0"},
                             {"PROVIDE_RST", "1"},
                             {"PROVIDE_MIG", "1"},
                             {"PROVIDE_CPY", "1"},
                             {"PROVIDE_BKP", "1"}}),
              kt::read_file(profile_path()));
}

}  // namespace
