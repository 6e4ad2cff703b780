// The owner that a tree model hands its sorting to. A model whose parent takes on this role
// connects its treemodel_sort signal to the parent's sort; under any other parent the request
// goes nowhere.
#pragma once
#include <Qt>

class yb_gSortHost {
public:
    virtual void sort(int column, Qt::SortOrder order) = 0;

protected:
    ~yb_gSortHost() = default;
};
