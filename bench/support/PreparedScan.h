// SPDX-License-Identifier: MIT
// The product's services with a scan engine that hands back a copy of a
// prepared tree at once: the benchmarks of the interface thread measure the
// model and the pages, not the disk.
#pragma once

#include <memory>

#include "diskcore/scan/ScanResult.h"
#include "model/ExplorerServices.h"

inline zizarer::ExplorerServices servicesScanning(std::shared_ptr<const diskcore::ScanResult> prepared) {
    auto services = zizarer::ExplorerServices::standard();
    services.startupCheck = true;
    services.scan = [prepared](const diskcore::ScanOptions&, const diskcore::CancellationToken&,
                               const diskcore::ScanProgressCallback&) {
        diskcore::ScanResult copy = *prepared;
        copy.started = diskcore::Date::now();
        return copy;
    };
    return services;
}
