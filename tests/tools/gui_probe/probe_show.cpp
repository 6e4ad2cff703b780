/*
 * Runs a scripted session on a set of widgets. The whole command line is first parsed into a plan
 * of table entries and their fields; only then is the application created, the host built and
 * shown, and each step run, with events handled in between. Sets and steps come from tables filled
 * by static initialisers, while GUI events collect as ready-made text lines that are printed after
 * the object tree. These tables, the event lines and the options read by sets are function-local
 * statics shared through small accessors.
 */
#include "probe_show.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yb_gApplication.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_list.h"

namespace {

// Built on first use, so registration works in whatever order the source files' static
// initialisers run.
std::vector<ShowSet>& sets() {
    static std::vector<ShowSet> table;
    return table;
}

std::vector<ShowStep>& steps() {
    static std::vector<ShowStep> table;
    return table;
}

std::vector<int>& refused() {
    static std::vector<int> codes;
    return codes;
}

std::string& root_option() {
    static std::string root;
    return root;
}

std::vector<std::string>& recorded() {
    static std::vector<std::string> lines;
    return lines;
}

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

// Puts ';' only between pairs, as in "A=1;B=2". A null element gives an empty string, and a null
// name or value counts as empty text.
std::string element_text(yb_elem* elem) {
    std::string out;
    for (yb_prop* p = elem ? elem->pprop : nullptr; p; p = p->pnext) {
        if (!out.empty()) out += ";";
        out += probe_show_escape(QString::fromUtf8(p->propnom ? p->propnom : "")) + "=" +
               probe_show_escape(QString::fromUtf8(p->propval ? p->propval : ""));
    }
    return out;
}

// Gives "-" for no argument, "o:CLASS:NAME" for an object of another class, and
// "vKIND:BY_USER:VALUE" for a generic object, where kind decides which member is read. Kind 1 with
// intValue 5 and by_user 1 becomes "v1:1:5"; a kind without a case leaves the value empty.
std::string argument_text(QObject* arg) {
    if (!arg) return "-";
    auto* v = qobject_cast<yb_gGenericObject*>(arg);
    if (!v)
        return "o:" + std::string(arg->metaObject()->className()) + ":" +
               probe_show_escape(arg->objectName());
    std::string value;
    switch (v->kind) {
        case 1:
            value = std::to_string(v->intValue);
            break;
        case 2:
            value = v->boolValue ? "true" : "false";
            break;
        case 3:
            // The cast prints the character's number, so 'A' comes out as 65.
            value = std::to_string(int(v->charValue));
            break;
        case 4:
            value = probe_show_escape(QString::fromUtf8(v->text ? v->text : ""));
            break;
        case 5:
            value = probe_show_escape(v->string);
            break;
        case 6:
            value = utf8(v->dateTime.toString(Qt::ISODate));
            break;
        case 7:
            value = std::to_string(v->secondInt);
            break;
        case 8:
            value = std::to_string(v->thirdInt);
            break;
        case 9:
            value = element_text(v->elem);
            break;
        case 12:
            value = std::to_string(v->uintValue);
            break;
        default:
            break;
    }
    return "v" + std::to_string(v->kind) + ":" + std::to_string(int(v->by_user)) + ":" + value;
}

// What a widget shows as its text: what the user sees (bullets in a password field).
QString shown_text(QObject* o) {
    // Must come before the property lookup: the text property of a line edit is the real content,
    // even in password mode.
    if (auto* e = qobject_cast<QLineEdit*>(o)) return e->displayText();
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    // An undeclared property yields an invalid QVariant, so an empty but existing text ends the
    // search here, while a text edit goes on to plainText.
    const QVariant text = o->property("text");
    if (text.isValid()) return text.toString();
    const QVariant plain = o->property("plainText");
    if (plain.isValid()) return plain.toString();
    return QString();
}

void print_tree(QObject* o, int depth) {
    std::string geometry = "-", visible = "-";
    if (o->isWidgetType()) {
        auto* w = static_cast<QWidget*>(o);
        const QRect g = w->geometry();
        geometry = std::to_string(g.x()) + "," + std::to_string(g.y()) + "," +
                   std::to_string(g.width()) + "," + std::to_string(g.height());
        // isVisible is also false for a widget whose ancestor is hidden, so 0 need not mean that
        // this widget itself was hidden.
        visible = w->isVisible() ? "1" : "0";
    }
    printf("OBJ\t%d\t%s\t%s\t%s\t%s\t%s\n", depth, probe_show_escape(o->objectName()).c_str(),
           o->metaObject()->className(), geometry.c_str(), visible.c_str(),
           probe_show_escape(shown_text(o)).c_str());
    for (QObject* c : o->children()) print_tree(c, depth + 1);
}

// The fields after the verb: split at ':' into at most max_fields, the last keeping any
// further colons.
std::vector<std::string> split_fields(const std::string& text, size_t colon, int max_fields) {
    std::vector<std::string> fields;
    // A verb without a colon has no fields, whereas "verb:" has one empty field, which counts
    // towards min_fields.
    if (colon == std::string::npos) return fields;
    std::string rest = text.substr(colon + 1);
    // Stops one short of max_fields so that the final push takes the remainder: "verb:a:b:c" with
    // a maximum of 2 gives "a" and "b:c".
    while (static_cast<int>(fields.size()) + 1 < max_fields) {
        const size_t next = rest.find(':');
        if (next == std::string::npos) break;
        fields.push_back(rest.substr(0, next));
        rest.erase(0, next + 1);
    }
    fields.push_back(rest);
    return fields;
}

// The step and its fields, or false when the step is unknown or malformed. Steps of different
// sets may share a verb when they take different numbers of fields: of those the text fills,
// the one taking the most fields is chosen.
bool split_step(const std::string& text, const ShowStep** step, std::vector<std::string>* fields) {
    const size_t colon = text.find(':');
    const std::string verb = text.substr(0, colon);
    *step = nullptr;
    for (const ShowStep& s : steps()) {
        // A later entry replaces a match only if its max_fields is larger, so on a tie the first
        // registered stays. With one entry taking exactly 1 field and another exactly 3, "v:a:b:c"
        // selects the second, but "v:a" fails its minimum and keeps the first.
        if (verb != s.verb || (*step && (*step)->max_fields >= s.max_fields)) continue;
        std::vector<std::string> f = split_fields(text, colon, s.max_fields);
        if (static_cast<int>(f.size()) < s.min_fields) continue;
        *step = &s;
        *fields = std::move(f);
    }
    return *step != nullptr;
}

int show_usage() {
    fputs("usage: gui_probe show SET [--grab FILE] [--refuse CODE]... [--root DIR] [STEP...]\n",
          stderr);
    return SHOW_USAGE;
}

}  // namespace

// Passing this installs the layout on the host, so widgets given to add() become the host's
// children and are destroyed with it.
ShowHost::ShowHost() : layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("probe"));
}

void ShowHost::add(QWidget* w) {
    layout_->addWidget(w);
}

bool ShowHost::event(QEvent* e) {
    // The type test must precede the static_cast, which is valid only for yb_gEvent objects; other
    // events keep their normal QWidget handling.
    if (e->type() != YB_GEVENT_TYPE) return QWidget::event(e);
    auto* ev = static_cast<yb_gEvent*>(e);
    probe_show_record(this, *ev);
    ev->accept();
    return true;
}

void ShowHost::changePage(QListWidgetItem* current, QListWidgetItem*) {
    // current is null when the list loses its current item, and an item outside a list has no row
    // to report.
    if (on_change_page && current && current->listWidget())
        on_change_page(current->listWidget()->row(current));
}

void ShowHost::scrollbar_displaytext_changed(int state) {
    printf("SLOT\t%d\n", state);
    fflush(stdout);
}

// The constant true exists so that PROBE_SHOW_SET can call this from the initialiser of a static
// bool.
bool probe_show_add_set(const ShowSet& set) {
    sets().push_back(set);
    return true;
}

bool probe_show_add_step(const ShowStep& step) {
    steps().push_back(step);
    return true;
}

// Formats the event at once, because neither the event nor its argument has to outlive its
// handling.
void probe_show_record(const QObject* receiver, const yb_gEvent& e) {
    recorded().push_back("EVT\t" + probe_show_escape(receiver->objectName()) + "\t" +
                         std::to_string(e.kind) + "\t" + std::to_string(e.code) + "\t" +
                         utf8(yb_gEvent::name(e.code)) + "\t" +
                         (e.sender ? probe_show_escape(e.sender->objectName()) : "-") + "\t" +
                         argument_text(e.argument));
}

// Searches the host first, so its objects win over others of the same name in other top-level
// windows.
QObject* probe_show_find(ShowHost& host, const std::string& name) {
    const QString n = QString::fromUtf8(name.c_str());
    if (host.objectName() == n) return &host;
    if (QObject* o = host.findChild<QObject*>(n, Qt::FindChildrenRecursively)) return o;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == &host) continue;
        if (top->objectName() == n) return top;
        if (QObject* o = top->findChild<QObject*>(n, Qt::FindChildrenRecursively)) return o;
    }
    return nullptr;
}

// Returns without handling the events that the step posted; a caller that needs their effects runs
// probe_show_settle() afterwards.
int probe_show_run_step(ShowHost& host, const std::string& text) {
    const ShowStep* step = nullptr;
    std::vector<std::string> fields;
    if (!split_step(text, &step, &fields)) return SHOW_USAGE;
    return step->run(host, fields);
}

bool probe_show_is_step(const std::string& text) {
    const ShowStep* step = nullptr;
    std::vector<std::string> fields;
    return split_step(text, &step, &fields);
}

QWidget* probe_show_find_widget(ShowHost& host, const std::string& name) {
    QObject* o = probe_show_find(host, name);
    // A found object that is not a widget also gives null; the isWidgetType test is what makes the
    // static_cast valid.
    return o && o->isWidgetType() ? static_cast<QWidget*>(o) : nullptr;
}

const std::string& probe_show_root() {
    return root_option();
}

const std::vector<int>& probe_show_refused() {
    return refused();
}

void probe_show_settle() {
    // Handling an event may post others, hence repeated rounds. The count is fixed at three and
    // nothing waits for timers that are not yet due.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

std::string probe_show_escape(const QString& text) {
    std::string out;
    // Works on UTF-8 bytes, which is sound because these three ASCII characters never occur inside
    // a multibyte sequence. Escaping the backslash too keeps a real tab distinct from a typed
    // backslash and t.
    for (char c : text.toUtf8().toStdString()) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

int probe_show(int argc, char** argv) {
    // argv[1] is "show".
    if (argc < 3) return show_usage();
    const ShowSet* set = nullptr;
    // There is no early exit, so of two sets with the same name the last registered is used.
    for (const ShowSet& s : sets())
        if (strcmp(argv[2], s.name) == 0) set = &s;
    if (!set) {
        fprintf(stderr, "unknown set %s\n", argv[2]);
        return SHOW_USAGE;
    }
    std::string grab;
    // Holds pointers into the steps() table, so no step may be registered until the run is over: a
    // growing vector would move its entries.
    std::vector<std::pair<const ShowStep*, std::vector<std::string>>> plan;
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--refuse") == 0) {
            char* end = nullptr;
            if (i + 1 >= argc) return show_usage();
            const long code = strtol(argv[++i], &end, 10);
            // Refuses an empty argument, trailing characters as in "12x", and values outside 0 to
            // 1000000; the upper limit also keeps the cast to int lossless.
            if (!*argv[i] || *end || code < 0 || code > 1000000) return show_usage();
            refused().push_back(int(code));
            continue;
        }
        if (strcmp(argv[i], "--grab") == 0) {
            if (i + 1 >= argc) return show_usage();
            grab = argv[++i];
            continue;
        }
        if (strcmp(argv[i], "--root") == 0) {
            // An empty folder is refused because probe_show_root() uses the empty string to mean
            // that none was given.
            if (i + 1 >= argc || !*argv[i + 1]) return show_usage();
            root_option() = argv[++i];
            continue;
        }
        const ShowStep* step = nullptr;
        std::vector<std::string> fields;
        if (!split_step(argv[i], &step, &fields)) {
            fprintf(stderr, "malformed step %s\n", argv[i]);
            return SHOW_USAGE;
        }
        plan.emplace_back(step, std::move(fields));
    }

    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    int status = SHOW_DONE;
    {
        // The enclosing block destroys the host before the final flush, while the application
        // object still exists.
        ShowHost host;
        set->build(host);
        host.resize(480, 360);
        host.show();
        QApplication::setActiveWindow(&host);
        // Waits up to five seconds; without activation the run only notes it on stderr and goes on
        // with its status unchanged.
        if (!QTest::qWaitForWindowActive(&host, 5000)) fputs("host not active\n", stderr);
        probe_show_settle();
        // The first step that does not answer SHOW_DONE ends the loop, but its events are still
        // handled before anything is printed.
        for (size_t i = 0; i < plan.size() && status == SHOW_DONE; ++i) {
            status = plan[i].first->run(host, plan[i].second);
            probe_show_settle();
        }
        // A value refused by a step's run function ends here, without tree, event lines or
        // picture; SHOW_FAILED still prints them.
        if (status == SHOW_USAGE) {
            fprintf(stderr, "malformed step\n");
            return SHOW_USAGE;
        }
        if (status == SHOW_FAILED) fprintf(stderr, "a step names an unknown object or method\n");
        print_tree(&host, 0);
        for (const std::string& line : recorded()) printf("%s\n", line.c_str());
        if (host.on_finish) host.on_finish();
        if (!grab.empty()) {
            const QPixmap shot = host.grab();
            if (shot.save(QString::fromLocal8Bit(grab.c_str()), "PNG")) {
                printf("SHOT\t%s\t%dx%d\n", grab.c_str(), shot.width(), shot.height());
            } else {
                fprintf(stderr, "cannot save %s\n", grab.c_str());
                // The tree and events are already printed by now, so a failed save changes only
                // the exit status.
                status = SHOW_FAILED;
            }
        }
        // Events that the host's destruction raises are not part of the output.
        host.on_change_page = nullptr;
        host.on_finish = nullptr;
    }
    fflush(stdout);
    return status;
}
