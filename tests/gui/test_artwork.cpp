// Every image the graphical programs name in their sources is in their resource bundle and is a
// real picture: a missing file, a file Qt cannot read or a picture of one flat colour (a
// placeholder square) fails. The sources are read from the tree, so a new name is checked
// without being listed here.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <map>
#include <set>
#include <string>

namespace {

// Plain fillers by design: the see-through veil and the service bar's hover background.
const std::set<std::string> kFillers = {"images/transparent.png",
                                        "images/toolbar/kelno_transparent.png"};

QString source_root() {
    return QStringLiteral(KELNO_SOURCE_DIR);
}

// Image paths named in the C++ sources of one program folder, normalised to "images/...", each
// with the first file that names it. A "%1" in a name stands for the busy animation's frames.
std::map<std::string, std::string> named_images(const QString& folder) {
    static const QRegularExpression name(
        QStringLiteral(R"re((?::/?)?(images/[A-Za-z0-9_/%.-]+\.(?:png|jpg)))re"));
    std::map<std::string, std::string> found;
    QDirIterator it(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = name.globalMatch(text); m.hasNext();) {
            const QString image = m.next().captured(1);
            if (image.contains(QLatin1String("%1"))) {
                for (int n = 1; n <= 8; ++n)
                    found.emplace(QString(image).replace(QLatin1String("%1"), QString::number(n))
                                      .toStdString(),
                                  path.toStdString());
            } else {
                found.emplace(image.toStdString(), path.toStdString());
            }
        }
    }
    return found;
}

// A placeholder: every visible pixel of one colour, filling the rectangle they span (a plain
// square or bar, on a see-through ground or not). A drawn symbol in one colour has a shape.
bool flat_colour(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QRect span;
    QSet<QRgb> colours;
    int visible = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (qAlpha(p) == 0) continue;
            colours.insert(p);
            span |= QRect(x, y, 1, 1);
            ++visible;
        }
    return colours.size() <= 1 && visible == span.width() * span.height();
}

void expect_real_picture(const QImage& image, const std::string& what) {
    ASSERT_FALSE(image.isNull()) << what << ": missing or unreadable";
    EXPECT_FALSE(flat_colour(image)) << what << ": one flat colour";
}

TEST(Artwork, EveryImageTheMainProgramsNameIsBundledAndDrawn) {
    const QString root = source_root();
    ASSERT_FALSE(root.isEmpty());
    std::map<std::string, std::string> named;
    for (const char* folder : {"gui", "appobj", "kelnoinstall", "kelnoupdater"})
        named.merge(named_images(root + QLatin1Char('/') + QLatin1String(folder)));
    // A floor well under the real count: the scan itself must have found the sources.
    ASSERT_GT(named.size(), 80u);
    for (const auto& [image, source] : named) {
        const std::string what = image + " (named in " + source + ")";
        const QImage picture(QStringLiteral(":/") + QString::fromStdString(image));
        if (kFillers.count(image)) {
            EXPECT_FALSE(picture.isNull()) << what;
            continue;
        }
        expect_real_picture(picture, what);
    }
}

TEST(Artwork, EveryImageTheTrayManagerNamesIsInItsBundles) {
    // The tray manager has its own resource file beside its images, and the main bundle.
    const QString folder = source_root() + QStringLiteral("/kelnotraymon");
    QFile qrc(folder + QStringLiteral("/traymon.qrc"));
    ASSERT_TRUE(qrc.open(QIODevice::ReadOnly));
    const QString listed = QString::fromUtf8(qrc.readAll());
    const auto named = named_images(folder);
    ASSERT_GE(named.size(), 3u);
    for (const auto& [image, source] : named) {
        const std::string what = image + " (named in " + source + ")";
        const QString name = QString::fromStdString(image);
        if (listed.contains(QStringLiteral("<file>") + name + QStringLiteral("</file>")))
            expect_real_picture(QImage(folder + QLatin1Char('/') + name), what);
        else
            expect_real_picture(QImage(QStringLiteral(":/") + name), what);
    }
}

TEST(Artwork, FlatPicturesAreCaught) {
    QImage flat(48, 32, QImage::Format_RGB32);
    flat.fill(QColor(120, 60, 200));
    EXPECT_TRUE(flat_colour(flat));
    QImage square(24, 24, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    for (int y = 6; y < 18; ++y)
        for (int x = 6; x < 18; ++x) square.setPixelColor(x, y, Qt::red);
    EXPECT_TRUE(flat_colour(square)) << "a plain square on a see-through ground";
    // A one-colour symbol: a diagonal line.
    QImage glyph(16, 16, QImage::Format_ARGB32);
    glyph.fill(Qt::transparent);
    for (int x = 2; x < 14; ++x) glyph.setPixelColor(x, x, Qt::black);
    EXPECT_FALSE(flat_colour(glyph));
}

}  // namespace
