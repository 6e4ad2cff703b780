// The threaded tree model: requests registered and answered on their rows, one final word per
// request for listeners, withdrawal of the requests of dying rows, the registry draining,
// stop_loading and clear, failed pictures, the loader's box, and deletion mid-decode.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "guitest.h"
#include "testsupport.h"
#include "yb_gTreeModelThread.h"
#include "yb_list.h"

namespace {

// Opens the protected request to the tests.
class Model : public yb_gTreeModelThread {
public:
    Model() : yb_gTreeModelThread(nullptr, nullptr, {"CPNT_NAME"}, {"Name"}) {}
    using yb_gTreeModelThread::request_image;
};

// What the model's two signals told listeners, per request pointer, in order.
struct Words {
    std::map<QPersistentModelIndex*, std::vector<std::string>> said;
    int pending_rows_at_reset = -1;
    void listen(yb_gTreeModelThread* model) {
        QObject::connect(model, &yb_gTreeModelThread::update_data_signal, model,
                         [this](QPersistentModelIndex* index, QImage) {
                             said[index].push_back("image");
                             // Listeners run while the request is alive and after the store.
                             if (index->isValid()) {
                                 EXPECT_FALSE(index->data(YB_ROLE_IMAGE_PENDING).toBool());
                             }
                         });
        QObject::connect(model, &yb_gTreeModelThread::loading_canceled_signal, model,
                         [this](QPersistentModelIndex* index) {
                             said[index].push_back("cancel");
                             if (index->isValid()) {
                                 EXPECT_FALSE(index->data(YB_ROLE_IMAGE_PENDING).toBool());
                             }
                         });
    }
};

void fill(yb_gTreeModel* model, int rows, int first = 0) {
    yb_list* l = yb_list_newlist();
    for (int i = 0; i < rows; ++i) {
        yb_elem* e = yb_list_addelem(l, nullptr);
        yb_list_addprop(e, "CPNT_NAME", std::to_string(first + i).c_str());
    }
    model->update(l, nullptr, nullptr);
    yb_list_del(l);
}

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

std::string name_of(const QModelIndex& index) {
    return index.data().toString().toStdString();
}

// Lets answers on their way arrive.
void spin(int ms = 150) {
    QElapsedTimer t;
    t.start();
    gt::wait_until([&] { return t.elapsed() >= ms; });
}

QVariant pending(const yb_gTreeModel& m, int row) {
    return m.index(row, 0).data(YB_ROLE_IMAGE_PENDING);
}

class ThreadModel : public testing::Test {
protected:
    // A picture whose decoding keeps the loader busy while the test queues behind it.
    QString big_file() {
        const QString path = QString::fromStdString(dir / "big.png");
        if (!QFile::exists(path)) {
            EXPECT_TRUE(blank(4000, 3000).save(path));
        }
        return path;
    }
    kt::TempDir dir;
};

TEST_F(ThreadModel, AnswersLandOnTheirRowsOnce) {
    Model m;
    QAbstractItemModelTester tester(&m);
    Words words;
    words.listen(&m);
    QSignalSpy asked(&m, &yb_gTreeModelThread::imageToLoad);
    fill(&m, 4);
    EXPECT_FALSE(pending(m, 1).isValid());  // never asked
    ASSERT_TRUE(m.request_image(m.index(1, 0), blank(600, 420)));
    EXPECT_TRUE(pending(m, 1).toBool());
    ASSERT_EQ(1, asked.count());
    auto* request = asked[0][0].value<QPersistentModelIndex*>();
    EXPECT_EQ(m.index(1, 0), QModelIndex(*request));
    EXPECT_FALSE(m.request_image(QModelIndex(), blank(1, 1)));

    ASSERT_TRUE(gt::wait_until([&] { return !pending(m, 1).toBool(); }));
    EXPECT_EQ(QSize(300, 210), m.index(1, 0).data(YB_ROLE_IMAGE).value<QImage>().size());
    EXPECT_EQ((std::vector<std::string>{"image"}), words.said[request]);

    // Idle, the loader still holds the request it served last: a stop reports it again, and
    // that second word reaches nobody.
    EXPECT_TRUE(m.stop_loading());
    spin();
    EXPECT_EQ((std::vector<std::string>{"image"}), words.said[request]);
    EXPECT_FALSE(pending(m, 1).toBool());
    EXPECT_EQ(0, m.pending_requests());
}

TEST_F(ThreadModel, RowsShiftedRemovedOrReplacedWhileQueued) {
    Model m;
    QAbstractItemModelTester tester(&m);
    QSignalSpy withdrawn(&m, &yb_gTreeModelThread::itemToRemove);
    fill(&m, 6);
    ASSERT_TRUE(m.request_image(m.index(0, 0), big_file()));
    ASSERT_TRUE(m.request_image(m.index(2, 0), blank(50, 40)));
    ASSERT_TRUE(m.request_image(m.index(4, 0), blank(60, 40)));
    ASSERT_TRUE(m.request_image(m.index(5, 0), blank(70, 40)));
    EXPECT_EQ(4, m.pending_requests());

    // Row 4 goes while queued: its request leaves the loader's queue with it.
    ASSERT_TRUE(m.remove_index(m.index(4, 0)));
    ASSERT_EQ(1, withdrawn.count());
    // Two rows inserted above: row 2 becomes row 4, row 5 (now 4) becomes 6.
    yb_list* above = yb_list_newlist();
    for (const char* name : {"x", "y"}) yb_list_addprop(yb_list_addelem(above, nullptr), "CPNT_NAME", name);
    ASSERT_TRUE(m.update(0, above, nullptr, nullptr));
    yb_list_del(above);

    ASSERT_TRUE(gt::wait_until([&] { return !pending(m, 4).toBool() && !pending(m, 6).toBool(); }));
    EXPECT_EQ("2", name_of(m.index(4, 0)));
    EXPECT_EQ(QSize(50, 40), m.index(4, 0).data(YB_ROLE_IMAGE).value<QImage>().size());
    EXPECT_EQ("5", name_of(m.index(6, 0)));
    EXPECT_EQ(QSize(70, 40), m.index(6, 0).data(YB_ROLE_IMAGE).value<QImage>().size());
    for (int row : {0, 1, 3, 5}) EXPECT_FALSE(m.index(row, 0).data(YB_ROLE_IMAGE).isValid()) << row;

    // A replacing update (what sorting does) while requests are queued: they are withdrawn
    // with their rows and the new rows never see an answer.
    ASSERT_TRUE(m.request_image(m.index(0, 0), big_file()));
    ASSERT_TRUE(m.request_image(m.index(1, 0), blank(10, 10)));
    fill(&m, 3, 10);
    spin(300);
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(pending(m, row).isValid()) << row;
        EXPECT_FALSE(m.index(row, 0).data(YB_ROLE_IMAGE).isValid()) << row;
    }
    // Every request withdrawn or answered is freed once the loader lets it go.
    ASSERT_TRUE(gt::wait_until([&] { return m.pending_requests() <= 1; }));
    EXPECT_TRUE(m.stop_loading());
    ASSERT_TRUE(gt::wait_until([&] { return m.pending_requests() == 0; }));
}

TEST_F(ThreadModel, RowsRemovedWhileQueuedDrainTheRegistry) {
    Model m;
    fill(&m, 5);
    ASSERT_TRUE(m.request_image(m.index(0, 0), big_file()));
    for (int row = 1; row < 5; ++row) ASSERT_TRUE(m.request_image(m.index(row, 0), blank(20, 20)));
    QSignalSpy answers(&m, &yb_gTreeModelThread::update_data_signal);
    QSignalSpy cancels(&m, &yb_gTreeModelThread::loading_canceled_signal);
    m.removeRows(0, 5);
    EXPECT_EQ(0, m.rowCount());
    ASSERT_TRUE(gt::wait_until([&] { return m.pending_requests() == 0; }));
    spin();
    EXPECT_EQ(0, answers.count());
    EXPECT_EQ(0, cancels.count());
}

TEST_F(ThreadModel, StopAndClearEndEveryRequestOnce) {
    for (bool clearing : {false, true}) {
        SCOPED_TRACE(clearing ? "clear" : "stop_loading");
        Model m;
        Words words;
        words.listen(&m);
        fill(&m, 5);
        int pending_at_reset = -1;
        QObject::connect(&m, &QAbstractItemModel::modelAboutToBeReset, &m, [&] {
            pending_at_reset = 0;
            for (int row = 0; row < m.rowCount(); ++row)
                pending_at_reset += pending(m, row).toBool();
        });
        std::vector<QPersistentModelIndex*> requests;
        QSignalSpy asked(&m, &yb_gTreeModelThread::imageToLoad);
        ASSERT_TRUE(m.request_image(m.index(0, 0), big_file()));
        for (int row = 1; row < 5; ++row) ASSERT_TRUE(m.request_image(m.index(row, 0), blank(30, 30)));
        for (const auto& call : asked) requests.push_back(call[0].value<QPersistentModelIndex*>());
        if (clearing) {
            EXPECT_TRUE(m.clear());
            EXPECT_EQ(0, pending_at_reset);
            EXPECT_EQ(0, m.rowCount());
        } else {
            EXPECT_TRUE(m.stop_loading());
            for (int row = 0; row < 5; ++row) EXPECT_FALSE(pending(m, row).toBool()) << row;
        }
        // Every request got its cancellation at once; nothing follows it.
        for (QPersistentModelIndex* r : requests)
            EXPECT_EQ((std::vector<std::string>{"cancel"}), words.said[r]);
        spin(300);
        for (QPersistentModelIndex* r : requests)
            EXPECT_EQ((std::vector<std::string>{"cancel"}), words.said[r]);
        ASSERT_TRUE(gt::wait_until([&] { return m.pending_requests() == 0; }));
        // The loader goes on serving.
        if (!clearing) {
            ASSERT_TRUE(m.request_image(m.index(2, 0), blank(8, 8)));
            ASSERT_TRUE(gt::wait_until([&] { return !pending(m, 2).toBool(); }));
            EXPECT_EQ(QSize(8, 8), m.index(2, 0).data(YB_ROLE_IMAGE).value<QImage>().size());
        }
    }
}

TEST_F(ThreadModel, FailedPicturesStopPending) {
    Model m;
    Words words;
    words.listen(&m);
    fill(&m, 3);
    const std::string noise = dir / "x.png";
    kt::write_file(noise, "\x13\x57\xa9 not a picture \x01\xfe");
    QSignalSpy asked(&m, &yb_gTreeModelThread::imageToLoad);
    ASSERT_TRUE(m.request_image(m.index(0, 0), QString::fromStdString(noise)));
    ASSERT_TRUE(m.request_image(m.index(1, 0), QVariant(42)));
    ASSERT_TRUE(gt::wait_until([&] { return !pending(m, 0).toBool() && !pending(m, 1).toBool(); }));
    EXPECT_FALSE(m.index(0, 0).data(YB_ROLE_IMAGE).isValid());
    for (const auto& call : asked)
        EXPECT_EQ((std::vector<std::string>{"cancel"}),
                  words.said[call[0].value<QPersistentModelIndex*>()]);
}

TEST_F(ThreadModel, KeepingTheBoxAfterAFullSizeRequest) {
    Model m;
    fill(&m, 1);
    const QString file = QString::fromStdString(dir / "p.png");
    ASSERT_TRUE(blank(600, 400).save(file));
    EXPECT_TRUE(m.set_image_size(120, 90, false));
    EXPECT_TRUE(m.set_image_size(150, 100, true));
    EXPECT_EQ(QSize(150, 100), m.image_size);
    ASSERT_TRUE(m.request_image(m.index(0, 0), file));
    ASSERT_TRUE(gt::wait_until([&] { return !pending(m, 0).toBool(); }));
    EXPECT_EQ(QSize(600, 400), m.index(0, 0).data(YB_ROLE_IMAGE).value<QImage>().size());
}

TEST_F(ThreadModel, DeletingTheModelMidDecodeWaits) {
    Words words;
    auto m = std::make_unique<Model>();
    words.listen(m.get());
    fill(m.get(), 2);
    ASSERT_TRUE(m->request_image(m->index(0, 0), big_file()));
    ASSERT_TRUE(m->request_image(m->index(1, 0), big_file()));
    m.reset();  // returns once the picture being read is done; every request reported
    spin();
    EXPECT_EQ(2u, words.said.size());
    for (const auto& [request, said] : words.said)
        EXPECT_EQ((std::vector<std::string>{"cancel"}), said);
}

}  // namespace
