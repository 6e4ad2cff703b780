// Qt's item-model consistency checks on a model under test: every failure the checker reports
// (on construction and on every later change of the model) fails the running test. The one
// check that the tree model answers otherwise on purpose (its flags for the invalid index are
// those of every cell) is left out. Also the rows of component models given as property lists.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "yb_gTreeModel.h"
#include "yb_list.h"

namespace gt {

// One row: its element's properties, in order.
using Props = std::vector<std::pair<const char*, std::string>>;

// The model's rows become one element per entry of rows.
inline void fill_rows(yb_gTreeModel* model, const std::vector<Props>& rows) {
    yb_list* l = yb_list_newlist();
    for (const Props& props : rows) {
        yb_elem* e = yb_list_addelem(l, nullptr);
        for (const auto& [n, v] : props) yb_list_addprop(e, n, v.c_str());
    }
    model->update(l, nullptr, nullptr);
    yb_list_del(l);
}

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
