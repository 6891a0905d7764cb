#include "hub/hub.hpp"

namespace zelvo {

Hub& hub_state(shell::App const& app)
{
    return app.state<Hub>();
}

} // namespace zelvo
