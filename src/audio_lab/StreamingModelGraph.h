#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orbantis
{
// Makes a serialised ONNX model runnable in consecutive chunks that together give what one run
// over the whole sequence gives. Two kinds of node carry time across a chunk's start:
//  - a causal time convolution whose input is a graph input padded by a Pad node with
//    kernel − 1 frames of zeros: the Pad is bypassed, so the caller feeds those frames itself
//    (the previous chunk's last ones, zeros before the first chunk);
//  - a GRU whose initial state the graph makes (zeros): the state becomes a graph input and
//    the GRU's last state a graph output, so the caller hands each chunk the one before ends in.
// Nodes of neither kind are left as they are; a model that cannot be read comes back unchanged
// (the runtime then says what is wrong with it).
struct StreamingModelGraph
{
    struct State
    {
        std::string input;   // [1, 1, size] floats, zeros before the first chunk
        std::string output;  // the same shape, to be fed as input to the next chunk
        int size = 0;
    };

    std::string model;                         // the serialised model to load
    std::map<std::string, int> historyFrames;  // graph input -> frames to prepend (time axis 2)
    std::vector<State> states;                 // in the order of the graph's nodes
};

StreamingModelGraph makeStreamingModelGraph (std::string_view model);
} // namespace orbantis
