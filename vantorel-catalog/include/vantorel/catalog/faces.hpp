#pragma once

// Grouping faces into people.

#include <cstdint>
#include <span>
#include <vector>

#include "vantorel/catalog/catalog.hpp"

namespace vantorel::catalog {

// One person while grouping runs.
struct FaceCluster {
    std::int64_t person = 0;
    std::vector<float> sum;            // the sum of its faces' vectors
    std::vector<std::int64_t> photos;  // the photos of its faces, in the order added

    bool operator==(const FaceCluster&) const = default;
};

namespace faces {

// Gives every visible face without a person the person whose faces point most nearly its way
// (cosine above 0.45, never a person already in the same photo), or a new person; each statement
// is committed on its own. Returns the number of faces assigned.
Result<std::int64_t> cluster_faces(Catalog& catalog);

// Adds the face to its person's cluster (appended when the person has none yet).
void add_to_cluster(std::vector<FaceCluster>& clusters, std::int64_t person, std::int64_t photo,
                    std::span<const float> vector);

}  // namespace faces
}  // namespace vantorel::catalog
