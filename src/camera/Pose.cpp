/*
 * Holds the skeleton edge table that the multiple-pose builder walks, looks up the edges touching
 * one joint, and builds the default pose.
 */
#include "camera/Pose.h"

using N = Joint::Name;

const std::vector<Pose::Edge>& Pose::edges() {
    static const std::vector<Edge> table = {
        {0, N::nose, N::leftEye},           {1, N::leftEye, N::leftEar},         {2, N::nose, N::rightEye},
        {3, N::rightEye, N::rightEar},      {4, N::nose, N::leftShoulder},       {5, N::leftShoulder, N::leftElbow},
        {6, N::leftElbow, N::leftWrist},    {7, N::leftShoulder, N::leftHip},    {8, N::leftHip, N::leftKnee},
        {9, N::leftKnee, N::leftAnkle},     {10, N::nose, N::rightShoulder},     {11, N::rightShoulder, N::rightElbow},
        {12, N::rightElbow, N::rightWrist}, {13, N::rightShoulder, N::rightHip}, {14, N::rightHip, N::rightKnee},
        {15, N::rightKnee, N::rightAnkle},
    };
    return table;
}

// Scans all 16 edges on each call; for the nose this returns edges 0, 2, 4 and 10, and for the
// left wrist only edge 6.
std::vector<Pose::Edge> Pose::edgesFor(Joint::Name name) {
    std::vector<Edge> out;
    for (const auto& e : edges())
        if (e.parent == name || e.child == name) out.push_back(e);
    return out;
}

Pose::Pose() {
    for (auto n : Joint::allNames()) (*this)[n] = Joint::make(n);
}
