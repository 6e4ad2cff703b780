// Qt's item-model consistency checks on a model under test: every failure the checker reports
// (on construction and on every later change of the model) fails the running test. The one
// check that the tree model answers otherwise on purpose (its flags for the invalid index are
// those of every cell) is left out.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QString>

namespace gt {

class ModelChecker {
public:
    explicit ModelChecker(QAbstractItemModel* model) {
        if (depth_++ == 0) previous_ = qInstallMessageHandler(&ModelChecker::handle);
        tester_ = new QAbstractItemModelTester(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~ModelChecker() {
        delete tester_;
        if (--depth_ == 0) qInstallMessageHandler(previous_);
    }
    ModelChecker(const ModelChecker&) = delete;
    ModelChecker& operator=(const ModelChecker&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        const bool from_tester = context.category && QString(context.category) == "qt.modeltest";
        if (from_tester && text.contains("FAIL!") &&
            !text.contains("flags == Qt::ItemIsDropEnabled || flags == 0"))
            ADD_FAILURE() << text.toStdString();
        if (!from_tester && previous_) previous_(type, context, text);
    }
    static inline QtMessageHandler previous_ = nullptr;
    static inline int depth_ = 0;
    QAbstractItemModelTester* tester_ = nullptr;
};

}  // namespace gt
