// GetClient lives apart from the rest of the settings so that programs which
// only resolve settings do not pull in the service client.
#include "client/client.h"
#include "config/config.h"

namespace sedgeway {

std::unique_ptr<Client> Config::GetClient() const { return Client::New(Token, Server, Verbose); }

}  // namespace sedgeway
