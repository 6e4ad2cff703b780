// The thumbnail worker with a model stand-in in the threaded tree model's role: the box, the
// fitting rule for files and images, order, cancelling one request silently, cancelling all of
// them with a report each, and destruction.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPersistentModelIndex>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "guitest.h"
#include "testsupport.h"
#include "yb_gThreadImage.h"
#include "yb_gThumbSink.h"

namespace {

// The model's side of the contract: requests go out through its own signals, thumbnails and
// cancellations come back to its sink.
class ModelStandIn : public QObject, public yb_gThumbSink {
    Q_OBJECT
public:
    struct Thumb {
        QPersistentModelIndex* index;
        QSize size;
    };
    std::vector<Thumb> thumbs;
    std::vector<QPersistentModelIndex*> removed;

    void attach(yb_gThreadImage* thread) {
        connect(this, &ModelStandIn::imageToLoad, thread, &yb_gThreadImage::imageToLoad);
        connect(this, &ModelStandIn::itemToRemove, thread, &yb_gThreadImage::itemToRemove);
        connect(this, &ModelStandIn::itemToClear, thread, &yb_gThreadImage::itemToClear);
    }

Q_SIGNALS:
    void imageToLoad(QPersistentModelIndex* index, const QVariant& file);
    void itemToRemove(QPersistentModelIndex* index);
    void itemToClear();

public Q_SLOTS:
    void update_data(QPersistentModelIndex* index, QImage image) override {
        thumbs.push_back({index, image.size()});
    }
    void loading_canceled(QPersistentModelIndex* index) override { removed.push_back(index); }
};

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    return image;
}

// Rows stand-ins: the thread only keeps and hands back the pointers.
struct Rows {
    std::vector<std::unique_ptr<QPersistentModelIndex>> rows;
    QPersistentModelIndex* operator[](size_t i) {
        while (rows.size() <= i) rows.push_back(std::make_unique<QPersistentModelIndex>());
        return rows[i].get();
    }
};

class ThumbnailThread : public testing::Test {
protected:
    QString picture(int w, int h) {
        const QString path = QString::fromStdString(
            dir / ("p" + std::to_string(w) + "x" + std::to_string(h) + ".png"));
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Lets queued signals that are on their way arrive.
    static void spin_a_little() {
        QElapsedTimer t;
        t.start();
        gt::wait_until([&] { return t.elapsed() >= 100; });
    }
    kt::TempDir dir;
    ModelStandIn model;
    Rows rows;
};

TEST_F(ThumbnailThread, BoxFromTheSize) {
    for (auto [size, w, h] : {std::tuple{300, 300, 210}, std::tuple{101, 101, 70}}) {
        ModelStandIn owner;
        owner.setObjectName(QStringLiteral("model"));
        yb_gThreadImage thread(&owner, QStringLiteral("threadImage"), size);
        EXPECT_EQ("model_threadImage", thread.objectName().toStdString());
        owner.attach(&thread);
        // A picture one pixel larger than the box on either side is shrunk; the box itself fits.
        QPersistentModelIndex a, b, c;
        Q_EMIT owner.imageToLoad(&a, blank(w, h));
        Q_EMIT owner.imageToLoad(&b, blank(w + 1, h / 2));
        Q_EMIT owner.imageToLoad(&c, blank(w / 2, h + 1));
        ASSERT_TRUE(gt::wait_until([&] { return owner.thumbs.size() == 3; }));
        EXPECT_EQ(QSize(w, h), owner.thumbs[0].size);
        EXPECT_EQ(w, owner.thumbs[1].size.width());
        EXPECT_EQ(h, owner.thumbs[2].size.height());
    }
}

TEST_F(ThumbnailThread, FilesAndImagesInOrder) {
    yb_gThreadImage thread(&model, QStringLiteral("threadImage"), 300);
    model.attach(&thread);
    struct Case {
        QVariant file;
        QSize out;
    } cases[] = {
        {picture(3000, 2000), {300, 200}}, {picture(2000, 3000), {140, 210}},
        {picture(200, 100), {200, 100}},   {blank(3000, 2500), {252, 210}},
        {blank(100, 50), {100, 50}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) Q_EMIT model.imageToLoad(rows[i], cases[i].file);
    ASSERT_TRUE(gt::wait_until([&] { return model.thumbs.size() == std::size(cases); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rows[i], model.thumbs[i].index) << i;
        EXPECT_EQ(cases[i].out, model.thumbs[i].size) << i;
    }
    EXPECT_TRUE(model.removed.empty());

    // A zero box keeps every picture's size.
    EXPECT_EQ(1, thread.set_image_size(0, 0));
    Q_EMIT model.imageToLoad(rows[10], picture(3000, 2000));
    Q_EMIT model.imageToLoad(rows[11], blank(900, 700));
    ASSERT_TRUE(gt::wait_until([&] { return model.thumbs.size() == std::size(cases) + 2; }));
    EXPECT_EQ(QSize(3000, 2000), model.thumbs[std::size(cases)].size);
    EXPECT_EQ(QSize(900, 700), model.thumbs[std::size(cases) + 1].size);
}

TEST_F(ThumbnailThread, UnhandledAndUnreadablePicturesAreReportedAsFailed) {
    std::vector<QPersistentModelIndex*> failed;
    yb_gThreadImage thread(&model, QStringLiteral("threadImage"), 300);
    model.attach(&thread);
    QObject::connect(&thread, &yb_gThreadImage::imageFailed, &model,
                     [&](QPersistentModelIndex* index) { failed.push_back(index); });
    Q_EMIT model.imageToLoad(rows[0], QVariant(42));
    Q_EMIT model.imageToLoad(rows[1], QString::fromStdString(dir / "missing.png"));
    Q_EMIT model.imageToLoad(rows[2], picture(10, 10));
    EXPECT_TRUE(thread.holds(rows[2]));
    ASSERT_TRUE(gt::wait_until([&] { return !model.thumbs.empty(); }));
    spin_a_little();
    ASSERT_EQ(1u, model.thumbs.size());
    EXPECT_EQ(rows[2], model.thumbs[0].index);
    EXPECT_EQ((std::vector<QPersistentModelIndex*>{rows[0], rows[1]}), failed);
    EXPECT_TRUE(model.removed.empty());
    // The worker keeps the request it served last until it takes another or is cleared.
    EXPECT_FALSE(thread.holds(rows[0]));
    EXPECT_FALSE(thread.holds(nullptr));
    EXPECT_TRUE(thread.holds(rows[2]));
    Q_EMIT model.itemToClear();
    EXPECT_FALSE(thread.holds(rows[2]));
}

TEST_F(ThumbnailThread, RemoveIsSilentAndClearReportsEveryOpenRequest) {
    yb_gThreadImage thread(&model, QStringLiteral("threadImage"), 300);
    model.attach(&thread);
    // The big picture keeps the worker busy for far longer than the calls below take.
    const QString big = picture(4000, 4000);
    const QString small = picture(20, 20);
    Q_EMIT model.imageToLoad(rows[0], big);
    for (size_t i = 1; i <= 4; ++i) Q_EMIT model.imageToLoad(rows[i], small);
    Q_EMIT model.itemToRemove(rows[2]);  // queued behind the big one
    Q_EMIT model.itemToRemove(rows[0]);  // queued or being made: never answered
    Q_EMIT model.itemToRemove(nullptr);
    Q_EMIT model.itemToRemove(rows[9]);  // neither queued nor current
    ASSERT_TRUE(gt::wait_until([&] { return model.thumbs.size() == 3; }));
    spin_a_little();
    ASSERT_EQ(3u, model.thumbs.size());
    EXPECT_EQ(rows[1], model.thumbs[0].index);
    EXPECT_EQ(rows[3], model.thumbs[1].index);
    EXPECT_EQ(rows[4], model.thumbs[2].index);
    EXPECT_TRUE(model.removed.empty());

    // Idle, the row served last is still current: a clear reports it.
    Q_EMIT model.itemToClear();
    EXPECT_EQ((std::vector<QPersistentModelIndex*>{rows[4]}), model.removed);

    // Busy: the queued rows in order and the one being made, whichever the big one is.
    model.removed.clear();
    Q_EMIT model.imageToLoad(rows[5], big);
    Q_EMIT model.imageToLoad(rows[6], small);
    Q_EMIT model.imageToLoad(rows[7], small);
    Q_EMIT model.itemToClear();
    const std::vector<QPersistentModelIndex*> queued{rows[5], rows[6], rows[7]};
    const std::vector<QPersistentModelIndex*> taken{rows[6], rows[7], rows[5]};
    EXPECT_TRUE(model.removed == queued || model.removed == taken);
    // New requests are taken again; nothing cancelled is answered.
    Q_EMIT model.imageToLoad(rows[8], small);
    ASSERT_TRUE(gt::wait_until([&] { return model.thumbs.size() == 4; }));
    spin_a_little();
    ASSERT_EQ(4u, model.thumbs.size());
    EXPECT_EQ(rows[8], model.thumbs.back().index);
}

TEST_F(ThumbnailThread, DestructionReportsEveryOpenRequest) {
    auto thread = std::make_unique<yb_gThreadImage>(&model, QStringLiteral("threadImage"), 300);
    model.attach(thread.get());
    const QString big = picture(4000, 4000);
    for (size_t i = 0; i < 3; ++i) Q_EMIT model.imageToLoad(rows[i], big);
    thread.reset();  // returns once the picture being made is done
    spin_a_little();
    EXPECT_TRUE(model.thumbs.empty());
    ASSERT_EQ(3u, model.removed.size());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(model.removed.end(),
                  std::find(model.removed.begin(), model.removed.end(), rows[i]));
}

}  // namespace

#include "test_thread_image.moc"
