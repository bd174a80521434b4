/*
 * Rewrites a serialised ONNX model at the protobuf wire level, without a schema or generated
 * message classes. parse splits one message into fields that are views into the caller's bytes,
 * and the write functions append fields to a new string. makeStreamingModelGraph copies the
 * model's fields and passes the first graph to editGraph, which walks its nodes once in stored
 * order, rewires the matching ones and notes each change in the result. Payloads that no edit
 * touches are copied byte for byte, while enclosing lengths are written afresh. The model's bytes
 * must stay alive and unmoved until the edit ends.
 */
#include "audio_lab/StreamingModelGraph.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

namespace orbantis
{
namespace
{
// The wire format of the model file, as far as these edits need it.
enum Wire : std::uint32_t
{
    // The values are the low three bits of a field's tag. parse refuses a message with a wire type
    // that is not listed here.
    varint = 0,
    fixed64 = 1,
    bytes = 2,
    fixed32 = 5
};

// Field numbers of the model's messages.
constexpr std::uint32_t kModelGraph = 7;
// Field numbers have meaning only inside their own message: 1 is a node in a graph but an input
// name in a node.
constexpr std::uint32_t kGraphNode = 1, kGraphInput = 11, kGraphOutput = 12;
constexpr std::uint32_t kNodeInput = 1, kNodeOutput = 2, kNodeOpType = 4, kNodeAttribute = 5;
constexpr std::uint32_t kAttributeName = 1, kAttributeInt = 3, kAttributeString = 4, kAttributeInts = 8;
constexpr std::uint32_t kValueInfoName = 1, kValueInfoType = 2;
constexpr std::uint32_t kTypeTensor = 1, kTensorElementType = 1, kTensorShape = 2, kShapeDim = 1, kDimValue = 1;
constexpr std::uint64_t kFloatElement = 1;

// One field of a message, not decoded further. It owns nothing, so it is valid only as long as the
// bytes it was parsed from.
struct Field
{
    std::uint32_t number = 0;
    std::uint32_t wire = 0;
    std::string_view data;  // a varint's or a fixed value's own bytes; a byte field's contents
};

// Takes a base-128 number off the front of in, lowest seven bits first; a set top bit means that
// another byte follows. The bytes AC 02 give 0x2C + (2 << 7) = 300. It fails when the input ends
// inside a number or the tenth byte still asks for more; in has then already moved on and value is
// partial.
bool readVarint (std::string_view& in, std::uint64_t& value)
{
    value = 0;

    for (int shift = 0; shift < 64 && ! in.empty(); shift += 7)
    {
        const auto byte = static_cast<std::uint8_t> (in.front());
        in.remove_prefix (1);
        value |= static_cast<std::uint64_t> (byte & 0x7f) << shift;

        if ((byte & 0x80) == 0)
            return true;
    }

    return false;
}

// Splits one message level into its fields in stored order; nested messages stay as bytes until
// parsed in turn. Empty input gives an empty list, and a truncated field or unlisted wire type
// gives nullopt for the whole message, not the fields read so far.
std::optional<std::vector<Field>> parse (std::string_view in)
{
    std::vector<Field> fields;

    while (! in.empty())
    {
        std::uint64_t tag = 0;

        if (! readVarint (in, tag))
            return std::nullopt;

        // The tag holds the number above the three wire bits: 0x3A is 58, so number 7 and wire 2.
        Field field { static_cast<std::uint32_t> (tag >> 3), static_cast<std::uint32_t> (tag & 7), {} };
        const auto begin = in;
        std::uint64_t length = 0;

        switch (field.wire)
        {
            case varint:
                if (! readVarint (in, length))
                    return std::nullopt;
                // Keeps the encoded bytes rather than the decoded number, so that write can put
                // them back as they were. Their count is how far in has moved since begin.
                field.data = begin.substr (0, begin.size() - in.size());
                break;
            case fixed64:
            case fixed32:
                length = field.wire == fixed64 ? 8 : 4;
                if (in.size() < length)
                    return std::nullopt;
                field.data = in.substr (0, length);
                in.remove_prefix (length);
                break;
            case bytes:
                // The length must be read first, since that shortens in; only then does in.size()
                // tell whether the contents are all there.
                if (! readVarint (in, length) || in.size() < length)
                    return std::nullopt;
                field.data = in.substr (0, length);
                in.remove_prefix (length);
                break;
            default:
                return std::nullopt;
        }

        fields.push_back (field);
    }

    return fields;
}

// The inverse of readVarint: 300 becomes AC 02, and 0 still takes one byte.
void writeVarint (std::string& out, std::uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
        out.push_back (static_cast<char> ((value & 0x7f) | 0x80));

    out.push_back (static_cast<char> (value));
}

// Appends one field, with data in the form that Field::data has. Only byte fields get a length in
// front; the other wire types carry their own end or a fixed size.
void write (std::string& out, std::uint32_t number, std::uint32_t wire, std::string_view data)
{
    writeVarint (out, (static_cast<std::uint64_t> (number) << 3) | wire);

    if (wire == bytes)
        writeVarint (out, data.size());

    out.append (data);
}

void writeBytes (std::string& out, std::uint32_t number, std::string_view data) { write (out, number, bytes, data); }

void writeInt (std::string& out, std::uint32_t number, std::uint64_t value)
{
    std::string encoded;
    writeVarint (encoded, value);
    write (out, number, varint, encoded);
}

// Negative numbers are stored as their 64-bit two's complement, so the cast brings them back.
// Bytes after the first number are ignored, which firstOfInts relies on.
std::int64_t varintValue (std::string_view data)
{
    std::uint64_t value = 0;
    readVarint (data, value);
    return static_cast<std::int64_t> (value);
}

// A graph value of float elements and shape [1, 1, size].
std::string stateValueInfo (const std::string& name, int size)
{
    std::string shape;

    // Each dimension is a message of its own inside the shape, hence a fresh dim per turn.
    for (const std::int64_t d : { std::int64_t { 1 }, std::int64_t { 1 }, static_cast<std::int64_t> (size) })
    {
        std::string dim;
        writeInt (dim, kDimValue, static_cast<std::uint64_t> (d));
        writeBytes (shape, kShapeDim, dim);
    }

    // Built from the inside out, because a nested message's length is written before its contents
    // and so must be known first.
    std::string tensor, type, info;
    writeInt (tensor, kTensorElementType, kFloatElement);
    writeBytes (tensor, kTensorShape, shape);
    writeBytes (type, kTypeTensor, tensor);
    writeBytes (info, kValueInfoName, name);
    writeBytes (info, kValueInfoType, type);
    return info;
}

// A node with its input and output names copied out for editing. Changes to inputs and outputs
// take effect through serialise; the name fields still in fields keep the old values and are
// skipped there.
struct Node
{
    std::vector<Field> fields;
    std::vector<std::string> inputs, outputs;
    std::string opType;

    // Finds the attribute by name and moves its fields into parsed. The pointer is that list's
    // first field, not a particular one, so callers use it only as a found flag and then search
    // parsed. Attributes that cannot be parsed are passed over.
    const Field* attribute (std::string_view name, std::vector<Field>& parsed) const
    {
        for (const auto& field : fields)
            if (field.number == kNodeAttribute && field.wire == bytes)
                if (auto attribute = parse (field.data))
                    for (const auto& a : *attribute)
                        if (a.number == kAttributeName && a.data == name)
                        {
                            parsed = std::move (*attribute);
                            return &parsed.front();
                        }

        return nullptr;
    }

    std::optional<std::int64_t> intAttribute (std::string_view name) const
    {
        std::vector<Field> parsed;

        if (attribute (name, parsed) != nullptr)
            for (const auto& a : parsed)
                if (a.number == kAttributeInt && a.wire == varint)
                    return varintValue (a.data);

        return std::nullopt;
    }

    std::optional<std::string> stringAttribute (std::string_view name) const
    {
        std::vector<Field> parsed;

        if (attribute (name, parsed) != nullptr)
            for (const auto& a : parsed)
                if (a.number == kAttributeString && a.wire == bytes)
                    return std::string (a.data);

        return std::nullopt;
    }

    // The first value of a list of integers, packed or not.
    std::optional<std::int64_t> firstOfInts (std::string_view name) const
    {
        std::vector<Field> parsed;

        if (attribute (name, parsed) != nullptr)
            for (const auto& a : parsed)
                if (a.number == kAttributeInts)
                {
                    if (a.wire == varint)
                        return varintValue (a.data);

                    if (auto packed = a.data; a.wire == bytes && ! packed.empty())
                        return varintValue (packed);
                }

        return std::nullopt;
    }

    // Names go first and the other fields follow in their stored order. Moving them is harmless,
    // as protobuf order matters only among fields of the same number. Empty names are written too:
    // ONNX inputs and outputs are positional, and an empty one marks an omitted optional.
    std::string serialise() const
    {
        std::string out;

        for (const auto& name : inputs)
            writeBytes (out, kNodeInput, name);

        for (const auto& name : outputs)
            writeBytes (out, kNodeOutput, name);

        for (const auto& field : fields)
            if (field.number != kNodeInput && field.number != kNodeOutput)
                write (out, field.number, field.wire, field.data);

        return out;
    }
};

std::optional<Node> parseNode (std::string_view data)
{
    auto fields = parse (data);

    if (! fields)
        return std::nullopt;

    Node node;
    node.fields = std::move (*fields);

    for (const auto& field : node.fields)
    {
        if (field.wire != bytes)
            continue;

        if (field.number == kNodeInput)
            node.inputs.emplace_back (field.data);
        else if (field.number == kNodeOutput)
            node.outputs.emplace_back (field.data);
        else if (field.number == kNodeOpType)
            node.opType = field.data;
    }

    return node;
}

// Returns the edited graph message, or nullopt if the graph or one of its nodes cannot be parsed.
// On failure result may already hold entries from earlier nodes, so the caller must drop it.
std::optional<std::string> editGraph (std::string_view graphData, StreamingModelGraph& result)
{
    const auto fields = parse (graphData);

    if (! fields)
        return std::nullopt;

    // Gathered in a pass of its own, since the graph's inputs may be stored after the nodes that
    // read them.
    std::set<std::string, std::less<>> graphInputs;

    for (const auto& field : *fields)
        if (field.number == kGraphInput && field.wire == bytes)
            if (const auto info = parse (field.data))
                for (const auto& f : *info)
                    if (f.number == kValueInfoName)
                        graphInputs.emplace (f.data);

    std::map<std::string, std::string, std::less<>> paddedInputs;  // a Pad's output -> the graph input it pads
    std::string graph;

    for (const auto& field : *fields)
    {
        if (field.number != kGraphNode || field.wire != bytes)
        {
            write (graph, field.number, field.wire, field.data);
            continue;
        }

        auto node = parseNode (field.data);

        if (! node)
            return std::nullopt;

        bool edited = false;

        // Recorded as the walk reaches it, which suffices because ONNX requires nodes in
        // topological order: a Pad comes before the Conv that reads it.
        if (node->opType == "Pad" && ! node->inputs.empty() && ! node->outputs.empty() && graphInputs.count (node->inputs[0]) > 0)
            paddedInputs[node->outputs[0]] = node->inputs[0];

        if (node->opType == "Conv" && ! node->inputs.empty())
        {
            const auto padded = paddedInputs.find (node->inputs[0]);
            const auto kernelFrames = node->firstOfInts ("kernel_shape");

            // A kernel of one frame looks at no earlier frames and needs no history. A kernel of 5
            // needs 4.
            if (padded != paddedInputs.end() && kernelFrames && *kernelFrames > 1)
            {
                result.historyFrames[padded->second] = static_cast<int> (*kernelFrames - 1);
                // Only this Conv's input is redirected; the Pad node is still written, so other
                // readers of its output keep working.
                node->inputs[0] = padded->second;
                edited = true;
            }
        }

        const auto direction = node->stringAttribute ("direction");
        const auto hidden = node->intAttribute ("hidden_size");

        // The state's shape [1, 1, size] fits one direction only, and the forward one is what can
        // continue from chunk to chunk. Absent attributes count as their ONNX defaults, forward
        // and layout 0.
        if (node->opType == "GRU" && hidden && *hidden > 0 && (! direction || *direction == "forward")
            && node->intAttribute ("layout").value_or (0) == 0)
        {
            const auto k = std::to_string (result.states.size());
            // ONNX fixes the positions: a GRU's initial state is input 5 and its last state output
            // 1. A node with three inputs grows to six, with 3 and 4 left empty, meaning omitted.
            node->inputs.resize (std::max<size_t> (node->inputs.size(), 6));
            node->outputs.resize (std::max<size_t> (node->outputs.size(), 2));
            node->inputs[5] = "streaming_state_in_" + k;

            // An existing name is kept, because other nodes may already read the last state under
            // it.
            if (node->outputs[1].empty())
                node->outputs[1] = "streaming_state_out_" + k;

            result.states.push_back ({ node->inputs[5], node->outputs[1], static_cast<int> (*hidden) });
            edited = true;
        }

        if (edited)
            writeBytes (graph, kGraphNode, node->serialise());
        else
            write (graph, field.number, field.wire, field.data);
    }

    // Appended after the graph's own inputs and outputs, so those keep their positions.
    for (const auto& state : result.states)
        writeBytes (graph, kGraphInput, stateValueInfo (state.input, state.size));

    for (const auto& state : result.states)
        writeBytes (graph, kGraphOutput, stateValueInfo (state.output, state.size));

    return graph;
}
} // namespace

StreamingModelGraph makeStreamingModelGraph (std::string_view model)
{
    StreamingModelGraph result;
    const auto fields = parse (model);

    if (fields)
    {
        std::string edited;
        bool graphFound = false;

        for (const auto& field : *fields)
        {
            if (field.number == kModelGraph && field.wire == bytes && ! graphFound)
            {
                const auto graph = editGraph (field.data, result);

                // Leaves graphFound false, which leads to the unchanged copy at the end.
                if (! graph)
                    break;

                graphFound = true;
                writeBytes (edited, field.number, *graph);
            }
            else
            {
                write (edited, field.number, field.wire, field.data);
            }
        }

        if (graphFound)
        {
            result.model = std::move (edited);
            return result;
        }
    }

    // Built afresh rather than from result, which may hold history and states of a graph whose
    // edit broke off; the caller must not feed inputs that the unchanged model lacks.
    return { std::string (model), {}, {} };
}
} // namespace orbantis
