#include "services/Y3Parse.h"

namespace {
Y3Parse* gSharedClient = nullptr;
std::once_flag gSharedOnce;
}  // namespace

void Y3Parse::prepareInstance() {
    // Lives for the whole run.
    std::call_once(gSharedOnce, [] { gSharedClient = new Y3Parse(); });
}

Y3Parse& Y3Parse::sharedInstance() {
    prepareInstance();
    return *gSharedClient;
}

void Y3Parse::setBackend(std::shared_ptr<CloudBackend> backend) {
    std::lock_guard<std::mutex> lock(mMutex);
    mBackend = std::move(backend);
}

void Y3Parse::fetch() {
    if (mFetched.exchange(true, std::memory_order_acq_rel)) return;
    std::shared_ptr<CloudBackend> backend;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        backend = mBackend;
    }
    if (!backend) return;
    backend->queryPopularList("Program");
    backend->queryPopularList("Combination");
    backend->queryWantedResources();
}
