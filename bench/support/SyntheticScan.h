// SPDX-License-Identifier: MIT
// A synthetic scan for the benchmarks of the interface thread: the root
// holds `flat` files directly, then folders of up to 999 files each until
// the scan has `count` nodes. Folder and root totals are the sums of their
// files.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "diskcore/scan/ScanResult.h"

// Builds the tree in memory from the arguments alone, so equal arguments give the same names,
// sizes and shape. Ids are handed out in append order from one running counter, and the later
// writes into the nodes by folder id need a node's id to be its position. Sizes gather upwards:
// each file adds to its folder's total, and folder totals and flat files add to the root's,
// written once the last node exists. The root counts as a node, so a count of 1 or less gives the
// root alone.
inline diskcore::ScanResult syntheticScan(int64_t count, int64_t flat = 0, double started = 0) {
    diskcore::ScanResult scan;
    scan.rootPath = "/synthetic";
    scan.started = diskcore::Date{started};
    diskcore::DiskNodeRecord root;
    root.name = "synthetic";
    root.isDirectory = true;
    scan.append(root);
    std::vector<int64_t> rootChildren;
    int64_t next = 1;
    int64_t rootTotal = 0;
    for (; next <= flat && next < count; ++next) {
        diskcore::DiskNodeRecord file;
        file.id = next;
        file.parent = 0;
        file.name = "item" + std::to_string(next) + ".dat";
        // Spreads the sizes over 97 multiples of 4096, from 4096 to 397312: id 1 gives 7919 % 97 =
        // 62, so 63 * 4096 = 258048 bytes.
        file.allocatedBytes = 4096 * (1 + (next * 7919) % 97);
        file.logicalBytes = file.allocatedBytes;
        rootTotal += file.allocatedBytes;
        scan.append(file);
        rootChildren.push_back(next);
    }
    int64_t folderIndex = 0;
    while (next < count) {
        const int64_t folder = next++;
        rootChildren.push_back(folder);
        diskcore::DiskNodeRecord record;
        record.id = folder;
        record.parent = 0;
        record.isDirectory = true;
        record.name = "folder" + std::to_string(folderIndex++);
        // The folder's own id is already taken from the counter, so this can be 0: with a count of
        // 1002 and no flat files, folder 1 takes ids 2 to 1000, and folder 1001 is left empty.
        const int64_t files = std::min<int64_t>(999, count - next);
        for (int64_t i = 0; i < files; ++i) {
            // Names the children before they exist; the loop below must append exactly these ids
            // in this order.
            record.children.push_back(next + i);
        }
        scan.append(record);
        int64_t total = 0;
        for (int64_t i = 0; i < files; ++i) {
            diskcore::DiskNodeRecord file;
            file.id = next;
            file.parent = folder;
            file.name = "file" + std::to_string(i) + (i % 3 ? ".txt" : ".bin");
            file.allocatedBytes = 4096 * (1 + (next * 7919) % 97);
            file.logicalBytes = file.allocatedBytes - 100;
            total += file.allocatedBytes;
            scan.append(file);
            ++next;
        }
        // The record was appended before its files, so the total goes into the stored node.
        scan.nodes[static_cast<size_t>(folder)].allocatedBytes = total;
        scan.nodes[static_cast<size_t>(folder)].logicalBytes = total;
        rootTotal += total;
    }
    scan.nodes[0].allocatedBytes = rootTotal;
    scan.nodes[0].logicalBytes = rootTotal;
    scan.setChildren(0, rootChildren);
    return scan;
}
