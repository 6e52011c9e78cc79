#include "common/error.h"

namespace vorel {

ListIndexError::ListIndexError(long long index)
    : VorelError("リストのインデックスが範囲を超えています (" + std::to_string(index) + ")") {}

}  // namespace vorel
