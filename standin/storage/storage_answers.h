// The stand-in's readers of a storage node's answers to the care it orders (DORV_CHECK_DB,
// DORV_RM_FILE, DORV_CPY_BLOCK): the answer row as it came, read by its description, and what
// the stand-in then believes of the blocks it named. Apart from the exchanges so that they can
// be fuzzed on their own.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <vector>

// DORV_CHECK_DB's answer: true when it is a success; the blocks it names found (ERR "1") and
// missing (ERR "0"), each by a SNID that reads as a number; sizes (when given) the size the
// node answered for each block found (SIZE, left off for an empty file: 0); code (when given)
// the node's failure code when it is not a success, else 0.
bool standin_check_db_answer(int n, void** v, int* ty, std::set<int64_t>* found,
                             std::set<int64_t>* missing,
                             std::map<int64_t, int64_t>* sizes = nullptr,
                             int32_t* code = nullptr);

// DORV_RM_FILE's answer: true when it is a success; the blocks it says removed, in its order:
// an element whose RESULT is "1" (or has none, with absent_is_removed: one the worker did not
// mark failed), of storage (any when storage < 0), with a SNID that reads as a number. *freed
// (when given) gets the sum of their DATASIZE values that read as numbers.
bool standin_rm_file_answer(int n, void** v, int* ty, int64_t storage, bool absent_is_removed,
                            std::vector<int64_t>* removed, int64_t* freed);

// DORV_CPY_BLOCK's answer: true when it is a success; then each element that names a block of
// round (destination number -> source number) on storage dst is stored (RESULT "1" or none:
// the whole block is on the destination) or refused (nothing of it is there). A block it does
// not name is in neither.
bool standin_cpy_block_answer(int n, void** v, int* ty, int64_t dst,
                              const std::map<int64_t, int64_t>& round, std::set<int64_t>* stored,
                              std::set<int64_t>* refused);
