#include "reader/reader_queue_state.hpp"

namespace zelvo {

ReaderQueueState reader_queue_state(AiReader const&)
{
    return {};
}

} // namespace zelvo
