#include "platform/codec_value.h"

namespace halyard {

const CodecValue *CodecValue::find(const QString &key) const
{
    const auto *map = get<CodecMap>();
    if (!map)
        return nullptr;
    auto it = map->find(CodecValue(key));
    return it == map->end() ? nullptr : &it->second;
}

} // namespace halyard
