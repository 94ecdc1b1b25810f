#pragma once

#include <memory>
#include <utility>

#include "foundation/AbstractExecutor.h"
#include "foundation/ZLLogLine.h"
#include "sync/core/IZSActivityExecutor.h"
#include "sync/core/ZSActivityScheduler.h"

namespace qrx {

// Makes an entity's activity with that id and hands it to the activity
// executor; none, after a warning, when the client's executor is gone.
template <typename Activity, typename Observer, typename... Args>
std::shared_ptr<Activity> makeEntityActivity(IZSActivityExecutor& activities, int id, std::weak_ptr<Observer> observer,
                                             Args&&... args) {
    std::shared_ptr<ZSActivityScheduler> context = activities.getScheduler();
    std::shared_ptr<AbstractExecutor> executor = context ? context->getExecutor().lock() : nullptr;
    if (!executor) {
        ZLLogLine(logmodule::kTessel, "IZSActivityExecutor", LogLevel::Warning)
            << "Error creating activity: executor is destroyed!";
        return nullptr;
    }
    auto activity = std::make_shared<Activity>(std::move(context), std::move(executor), activities.getRegistry(),
                                               std::move(observer), id, std::forward<Args>(args)...);
    activities.execute(activity);
    return activity;
}

}  // namespace qrx
