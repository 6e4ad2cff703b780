// The contract every widget wrapper shares: names, policies, the report sent up the parent
// chain with its argument value, the programmatic change, and the host lookup by class name.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>

#include "widgettest.h"
#include "yb_gApplication.h"
#include "yb_gPage.h"
#include "yb_gWidget.h"

namespace {

// Hosts of controls, under the class names the lookups test for.
class yb_gDockWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
class yb_gSubPage : public yb_gPage {
    Q_OBJECT
public:
    using yb_gPage::yb_gPage;
};

// A minimal wrapper over the contract: reports every text change, by the user or by set().
class Field : public QLineEdit {
    Q_OBJECT
public:
    Field(QWidget* parent, const QString& name) : QLineEdit(parent) {
        yb_gWidget_init(this, name);
        connect(this, &QLineEdit::textChanged, this, &Field::changed);
        connect(this, &Field::textChanged2, this, &Field::changed2);
    }
    void set(const QString& t) {
        yb_gWidget_set(
            this, &QLineEdit::textChanged, &Field::changed, [&] { QLineEdit::setText(t); },
            [&] { Q_EMIT textChanged2(t); });
    }
Q_SIGNALS:
    void textChanged2(const QString&);

protected Q_SLOTS:
    void changed(const QString& t) { yb_gWidget_send(this, LINEEDIT_EF, yb_gWidget_arg(t, true)); }
    void changed2(const QString& t) {
        yb_gWidget_send(this, LINEEDIT_EF, yb_gWidget_arg(t, false));
    }
};

TEST(Widget, NamesComposeFromTheParentAndPoliciesAreSet) {
    QWidget named;
    named.setObjectName(QStringLiteral("p"));
    QWidget unnamed;
    struct Case {
        QWidget* parent;
        const char* expected;
    } cases[] = {{&named, "p_x"}, {nullptr, "x"}, {&unnamed, "_x"}};
    for (const auto& c : cases) {
        QWidget w(c.parent);
        yb_gWidget_init(&w, QStringLiteral("x"));
        EXPECT_EQ(w.objectName(), QString::fromLatin1(c.expected));
        EXPECT_EQ(w.focusPolicy(), Qt::StrongFocus);
        EXPECT_EQ(w.sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        EXPECT_EQ(w.sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    }
}

TEST(Widget, HostLookupFindsTheNearestHostOfTheList) {
    yb_gPage page;
    yb_gDockWidget dock(&page);
    QWidget inner(&dock);
    QWidget child(&inner);
    EXPECT_EQ(yb_gWidget_host(&child, {"yb_gPage", "yb_gDockWidget"}), &dock);
    EXPECT_EQ(yb_gWidget_host(&child, {"yb_gPage"}), &page);
    EXPECT_EQ(yb_gWidget_host(&dock, {"yb_gDockWidget"}), &dock);  // the object itself first
    EXPECT_EQ(yb_gWidget_host(&child, {"yb_gGenericBrowser"}), nullptr);
    // A class derived from a host matches by its base's name.
    yb_gSubPage sub;
    QWidget in_sub(&sub);
    EXPECT_EQ(yb_gWidget_host(&in_sub, {"yb_gPage"}), &sub);
}

TEST(Widget, ReportGoesUpTheChainAndItsArgumentLivesOnlyThroughTheDelivery) {
    wt::Host host;
    QWidget middle(&host);  // plain widgets pass the event on
    Field f(&middle, QStringLiteral("f"));
    QPointer<QObject> arg;
    host.on_event = [&](const yb_gEvent& e) { arg = e.argument; };
    EXPECT_TRUE(yb_gWidget_send(&f, LINEEDIT_EF, yb_gWidget_arg(QStringLiteral("v"), true)));
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{wt::text(LINEEDIT_EF, &f, "v", 1)}));
    EXPECT_TRUE(arg.isNull());
    Field orphan(nullptr, QStringLiteral("o"));
    EXPECT_FALSE(yb_gWidget_send(&orphan, LINEEDIT_EF, yb_gWidget_arg(false)));
}

TEST(Widget, ProgrammaticChangeReportsOnceDropsForeignReceiversAndNests) {
    wt::Host host;
    Field f(&host, QStringLiteral("f"));
    int foreign = 0;
    QObject::connect(&f, &QLineEdit::textChanged, &host, [&] { ++foreign; });

    f.QLineEdit::setText(QStringLiteral("u"));  // a change the program did not make: user path
    EXPECT_EQ(foreign, 1);
    f.set(QStringLiteral("a"));
    f.set(QStringLiteral("a"));  // the same value again still reports
    // A setter inside the handler nests; afterwards the user path reports exactly once.
    host.on_event = [&](const yb_gEvent& e) {
        if (static_cast<yb_gGenericObject*>(e.argument)->string == "b") f.set("c");
    };
    f.set(QStringLiteral("b"));
    host.on_event = nullptr;
    f.QLineEdit::setText(QStringLiteral("d"));

    EXPECT_EQ(foreign, 1);  // gone at the first setter
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{
                             wt::text(LINEEDIT_EF, &f, "u", 1),
                             wt::text(LINEEDIT_EF, &f, "a", 0),
                             wt::text(LINEEDIT_EF, &f, "a", 0),
                             wt::text(LINEEDIT_EF, &f, "b", 0),
                             wt::text(LINEEDIT_EF, &f, "c", 0),
                             wt::text(LINEEDIT_EF, &f, "d", 1),
                         }));
}

}  // namespace

#include "test_widget.moc"
