-- Wireshark dissector for the vardex programmer protocol (TCP port 9002).
--
-- Use:   wireshark -X lua_script:vardex.lua capture.pcapng
--        tshark -X lua_script:vardex.lua -r capture.pcapng -Y vardex -V
-- or copy it into Wireshark's personal Lua plugins folder
-- (Help > About Wireshark > Folders), e.g. ~/.local/lib/wireshark/plugins/.
--
-- Frame (requests and replies alike):
--   bytes 0-1  sync FF FF
--   bytes 2-3  frame length: the whole frame, header and tail included, big-endian
--   bytes 4-5  command code, big-endian (a reply echoes its request's)
--   bytes 6-7  status word, big-endian (0 in a request)
--   payload    command-specific
--   last 4     tail marker 00 00 5A A5
-- Payload integers are big-endian, except the start address and length of
-- CMD_WRITE and CMD_READ, which are little-endian.
--
-- Frames are reassembled across TCP segments, several frames in one segment
-- are each dissected, and a malformed frame is marked (Analyze > Expert
-- Information), never thrown on.

local vardex = Proto("vardex", "vardex Programmer Protocol")

local HEADER, TAIL = 8, 4
local OVERHEAD = HEADER + TAIL
local TAIL_MARKER = 0x00005AA5
local LONGEST = HEADER + 4096 + TAIL  -- a reply's payload is at most 4096 bytes

local command_names = {
    [1] = "CMD_ERASE", [2] = "CMD_WRITE", [3] = "CMD_READ", [4] = "CMD_VERIFY", [5] = "CMD_GPIO",
    [6] = "CMD_CREATE_FILE", [7] = "CMD_WRITE_FILE", [8] = "CMD_READ_FILE", [9] = "CMD_GPIO_STATE",
    [10] = "CMD_CONFIG_JSON", [11] = "CMD_READ_STATUS", [12] = "CMD_WRITE_STATUS", [13] = "CMD_PROG_CTRL_EN",
}
-- As vardex-sim answers; a real box uses the same words.
local status_names = {
    [0] = "done", [1] = "unknown command or malformed frame", [2] = "bad argument", [3] = "no such file",
    [4] = "verify mismatch", [5] = "region is read-only", [6] = "out of sequence", [7] = "invalid configuration",
}

local f = {
    sync = ProtoField.uint16("vardex.sync", "Sync", base.HEX),
    frame_length = ProtoField.uint16("vardex.frame_length", "Frame length", base.DEC),
    command = ProtoField.uint16("vardex.command", "Command", base.DEC, command_names),
    status = ProtoField.uint16("vardex.status", "Status word", base.DEC, status_names),
    reply = ProtoField.bool("vardex.reply", "Reply"),
    tail = ProtoField.uint32("vardex.tail", "Tail marker", base.HEX),
    start = ProtoField.uint32("vardex.start", "Start address", base.HEX),
    length = ProtoField.uint32("vardex.length", "Length", base.DEC_HEX),
    windows = ProtoField.uint32("vardex.windows", "Verify windows", base.DEC),
    file_name = ProtoField.string("vardex.file_name", "File name", base.UNICODE),
    chunk = ProtoField.uint16("vardex.chunk", "Chunk number", base.DEC),
    chunk_length = ProtoField.uint16("vardex.chunk_length", "Chunk length", base.DEC),
    chunk_size = ProtoField.uint16("vardex.chunk_size", "Chunk size asked for", base.DEC),
    data = ProtoField.bytes("vardex.data", "Data"),
    pin = ProtoField.uint8("vardex.pin", "Pin", base.DEC),
    gpio_mode = ProtoField.uint8("vardex.gpio_mode", "Mode", base.HEX),
    state = ProtoField.uint8("vardex.state", "State", base.DEC),
    count = ProtoField.int32("vardex.count", "Register count", base.DEC),
    register = ProtoField.uint8("vardex.register", "Status register", base.HEX),
    registers = ProtoField.bytes("vardex.registers", "Status registers"),
    mask = ProtoField.uint32("vardex.mask", "Output mask", base.HEX),
    volts = ProtoField.float("vardex.volts", "Value (V)"),
    json = ProtoField.string("vardex.json", "JSON", base.UNICODE),
    text = ProtoField.string("vardex.text", "Reply text", base.UNICODE),
    unread = ProtoField.bytes("vardex.unread", "Not interpreted"),
}
vardex.fields = f

local e = {
    malformed = ProtoExpert.new("vardex.malformed", "Malformed vardex frame", expert.group.MALFORMED,
                                expert.severity.ERROR),
    unknown = ProtoExpert.new("vardex.unknown_command", "Unknown vardex command", expert.group.UNDECODED,
                              expert.severity.WARN),
    refused = ProtoExpert.new("vardex.refused", "Programmer refused", expert.group.RESPONSE_CODE,
                              expert.severity.NOTE),
}
vardex.experts = e

vardex.prefs.port = Pref.uint("TCP port", 9002, "The programmer's TCP port")

-- ---- field helpers --------------------------------------------------------

local function be(tree, field, tvb, offset, size)
    return tree:add(field, tvb(offset, size))
end

local function le(tree, field, tvb, offset, size)
    return tree:add_le(field, tvb(offset, size)):append_text(" (little-endian)")
end

-- Offset of the first NUL in [from, to), or nil.
local function nul_at(tvb, from, to)
    for i = from, to - 1 do
        if tvb(i, 1):uint() == 0 then return i end
    end
    return nil
end

-- A UTF-8 text field over [offset, offset + size); an empty one has no bytes.
local function text(tree, field, tvb, offset, size)
    if size <= 0 then return tree:add(field, "") end
    return tree:add_packet_field(field, tvb(offset, size), ENC_UTF_8 + ENC_NA)
end

-- The bytes of [offset, offset + size) as text, for the Info column.
local function text_of(tvb, offset, size)
    if size <= 0 then return "" end
    return tvb(offset, size):string(ENC_UTF_8)
end

-- A reply's text: from `skip` bytes into the payload up to its first NUL.
local function reply_text(tvb, tree, offset, size, skip, field)
    if size < skip then return nil, "payload of " .. size .. " bytes is shorter than its " .. skip .. "-byte prefix" end
    if skip > 0 then be(tree, f.unread, tvb, offset, skip) end
    local stop = nul_at(tvb, offset + skip, offset + size) or offset + size
    text(tree, field or f.text, tvb, offset + skip, stop - offset - skip)
    return text_of(tvb, offset + skip, math.min(stop - offset - skip, 60))
end

local function needs(size, wanted, what)
    if size ~= wanted then
        return "payload of " .. size .. " bytes; " .. what .. " takes " .. wanted
    end
end

-- ---- commands -------------------------------------------------------------
-- Each handler gets the payload as a tvb of its own (offsets from 0, so a read
-- past the payload raises and is caught), adds its fields and returns a
-- summary for the Info column and, when the payload is wrong, what is wrong.

local requests = {}

requests[1] = function(tvb, tree, n)  -- CMD_ERASE: none, or start and length (BE)
    if n == 0 then return "whole chip" end
    local bad = needs(n, 8, "a range erase") if bad then return nil, bad end
    be(tree, f.start, tvb, 0, 4)
    be(tree, f.length, tvb, 4, 4)
    return string.format("start=0x%x len=%d", tvb(0, 4):uint(), tvb(4, 4):uint())
end

requests[2] = function(tvb, tree, n)  -- CMD_WRITE: none, or start and length (LE)
    if n == 0 then return "whole image" end
    local bad = needs(n, 8, "a range write") if bad then return nil, bad end
    le(tree, f.start, tvb, 0, 4)
    le(tree, f.length, tvb, 4, 4)
    return string.format("start=0x%x len=%d", tvb(0, 4):le_uint(), tvb(4, 4):le_uint())
end

requests[3] = function(tvb, tree, n)  -- CMD_READ: name, or name NUL 00 start length (LE)
    local nul = nul_at(tvb, 0, n)
    if nul == nil then
        text(tree, f.file_name, tvb, 0, n)
        return "whole flash into " .. text_of(tvb, 0, n)
    end
    local name_size = nul  -- the name runs up to its NUL
    if n ~= name_size + 10 then return nil, "a range read is the name, 2 zero bytes, start and length" end
    text(tree, f.file_name, tvb, 0, name_size)
    be(tree, f.unread, tvb, nul, 2)
    le(tree, f.start, tvb, nul + 2, 4)
    le(tree, f.length, tvb, nul + 6, 4)
    return string.format("%s start=0x%x len=%d", text_of(tvb, 0, name_size), tvb(nul + 2, 4):le_uint(),
                         tvb(nul + 6, 4):le_uint())
end

requests[4] = function(tvb, tree, n)  -- CMD_VERIFY: name, or start length windows (BE) name
    -- A name holds no NUL; the window count (0..3) always does.
    if nul_at(tvb, 0, n) == nil then
        text(tree, f.file_name, tvb, 0, n)
        return text_of(tvb, 0, n)
    end
    if n < 12 then return nil, "payload of " .. n .. " bytes; a window verify takes 12 and the name" end
    be(tree, f.start, tvb, 0, 4)
    be(tree, f.length, tvb, 4, 4)
    be(tree, f.windows, tvb, 8, 4)
    text(tree, f.file_name, tvb, 12, n - 12)
    return string.format("%s start=0x%x len=%d windows=%d", text_of(tvb, 12, n - 12), tvb(0, 4):uint(),
                         tvb(4, 4):uint(), tvb(8, 4):uint())
end

requests[5] = function(tvb, tree, n)  -- CMD_GPIO: pin, 01, state
    local bad = needs(n, 3, "GPIO") if bad then return nil, bad end
    be(tree, f.pin, tvb, 0, 1)
    be(tree, f.gpio_mode, tvb, 1, 1)
    be(tree, f.state, tvb, 2, 1)
    return string.format("pin=%d state=%d", tvb(0, 1):uint(), tvb(2, 1):uint())
end

requests[6] = function(tvb, tree, n)  -- CMD_CREATE_FILE: start, length (BE), name
    if n < 8 then return nil, "payload of " .. n .. " bytes; a file creation takes 8 and the name" end
    be(tree, f.start, tvb, 0, 4)
    be(tree, f.length, tvb, 4, 4)
    text(tree, f.file_name, tvb, 8, n - 8)
    return string.format("%s start=0x%x len=%d", text_of(tvb, 8, n - 8), tvb(0, 4):uint(), tvb(4, 4):uint())
end

requests[7] = function(tvb, tree, n)  -- CMD_WRITE_FILE: chunk, chunk length (BE), data
    if n < 4 then return nil, "payload of " .. n .. " bytes; a chunk takes 4 and its data" end
    be(tree, f.chunk, tvb, 0, 2)
    local announced = tvb(2, 2):uint()
    be(tree, f.chunk_length, tvb, 2, 2)
    if n > 4 then be(tree, f.data, tvb, 4, n - 4) end
    local summary = string.format("chunk=%d len=%d", tvb(0, 2):uint(), announced)
    if announced ~= n - 4 then
        return summary, "chunk length " .. announced .. " but the frame carries " .. (n - 4) .. " bytes"
    end
    return summary
end

requests[8] = function(tvb, tree, n)  -- CMD_READ_FILE: chunk, chunk size (BE), name
    if n < 4 then return nil, "payload of " .. n .. " bytes; a chunk request takes 4 and the name" end
    be(tree, f.chunk, tvb, 0, 2)
    be(tree, f.chunk_size, tvb, 2, 2)
    text(tree, f.file_name, tvb, 4, n - 4)
    return string.format("%s chunk=%d", text_of(tvb, 4, n - 4), tvb(0, 2):uint())
end

requests[9] = function(tvb, tree, n)  -- CMD_GPIO_STATE: none
    local bad = needs(n, 0, "a GPIO state query") if bad then return nil, bad end
    return ""
end

requests[10] = function(tvb, tree, n)  -- CMD_CONFIG_JSON: the JSON text
    text(tree, f.json, tvb, 0, n)
    return text_of(tvb, 0, math.min(n, 60))
end

requests[11] = function(tvb, tree, n)  -- CMD_READ_STATUS: count (BE)
    local bad = needs(n, 4, "a status read") if bad then return nil, bad end
    be(tree, f.count, tvb, 0, 4)
    return "count=" .. tvb(0, 4):int()
end

requests[12] = function(tvb, tree, n)  -- CMD_WRITE_STATUS: count (BE), two register bytes
    local bad = needs(n, 6, "a status write") if bad then return nil, bad end
    be(tree, f.count, tvb, 0, 4)
    be(tree, f.register, tvb, 4, 1)
    be(tree, f.register, tvb, 5, 1)
    return string.format("count=%d 0x%02x 0x%02x", tvb(0, 4):int(), tvb(4, 1):uint(), tvb(5, 1):uint())
end

requests[13] = function(tvb, tree, n)  -- CMD_PROG_CTRL_EN: mask, float bits (BE)
    local bad = needs(n, 8, "the control outputs") if bad then return nil, bad end
    be(tree, f.mask, tvb, 0, 4)
    be(tree, f.volts, tvb, 4, 4)
    return string.format("mask=0x%x %.2f V", tvb(0, 4):uint(), tvb(4, 4):float())
end

-- Replies carry text, except a successful chunk or register read. These
-- commands' text starts 4 bytes into the payload.
local text_skip = { [9] = 4, [10] = 4 }

local function dissect_reply(tvb, tree, n, command, status)
    if command == 8 and status == 0 then  -- a file chunk: length (BE), data
        if n < 2 then return nil, "payload of " .. n .. " bytes; a chunk reply takes 2 and its data" end
        local announced = tvb(0, 2):uint()
        be(tree, f.chunk_length, tvb, 0, 2)
        if n > 2 then be(tree, f.data, tvb, 2, n - 2) end
        if announced > n - 2 then
            return "len=" .. announced, "chunk length " .. announced .. " but the reply carries " .. (n - 2) .. " bytes"
        end
        return "len=" .. announced
    end
    if command == 11 and status == 0 then
        if n > 0 then be(tree, f.registers, tvb, 0, n) end
        return n .. " register bytes"
    end
    local skip = text_skip[command] or (command == 8 and 4) or 0
    return reply_text(tvb, tree, 0, n, skip, command == 9 and f.json or f.text)
end

-- ---- frames ---------------------------------------------------------------

local info_packet = nil

local function set_info(pinfo, summary)
    if info_packet ~= pinfo.number then
        info_packet = pinfo.number
        pinfo.cols.info:set(summary)
    else
        pinfo.cols.info:append("; " .. summary)
    end
end

-- One whole frame (or, when its length cannot frame it, the rest of the segment).
local function dissect_frame(tvb, pinfo, tree)
    local size = tvb:len()
    local is_reply = pinfo.src_port == vardex.prefs.port
    local item = tree:add(vardex, tvb())
    item:add(f.reply, is_reply):set_generated()
    pinfo.cols.protocol = "vardex"
    local line = is_reply and "Reply" or "Request"
    local malformed = false
    local function mark(on, text)
        on:add_proto_expert_info(e.malformed, text)
        malformed = true
    end
    local function finish(summary)
        if summary and summary ~= "" then line = line .. " " .. summary end
        set_info(pinfo, malformed and line .. " (malformed)" or line)
        return size
    end

    if size < 4 then
        mark(item, "frame of " .. size .. " bytes has no length")
        return finish()
    end
    local sync_item = be(item, f.sync, tvb, 0, 2)
    if tvb(0, 2):uint() ~= 0xFFFF then
        mark(sync_item, string.format("sync 0x%04x is not FF FF", tvb(0, 2):uint()))
    end
    local announced = tvb(2, 2):uint()
    local length_item = be(item, f.frame_length, tvb, 2, 2)
    if announced < OVERHEAD or size < OVERHEAD then
        mark(length_item, "frame length " .. announced .. " is below the 12-byte minimum")
        return finish()
    end
    if announced > LONGEST then
        mark(length_item, "frame length " .. announced .. " exceeds the longest frame, " .. LONGEST)
    end

    local command = tvb(4, 2):uint()
    local status = tvb(6, 2):uint()
    be(item, f.command, tvb, 4, 2)
    local status_item = be(item, f.status, tvb, 6, 2)
    local name = command_names[command] or ("command " .. command)
    item:append_text(string.format(", %s %s", line, name))
    line = line .. " " .. name
    if is_reply then line = line .. " status=" .. status end

    local n = size - OVERHEAD
    local body = tvb(HEADER, n):tvb()
    local payload = n > 0 and item:add(tvb(HEADER, n), "Payload (" .. n .. " bytes)") or item
    local ok, summary, problem = true, nil, nil
    if is_reply then
        ok, summary, problem = pcall(dissect_reply, body, payload, n, command, status)
        if status ~= 0 then status_item:add_proto_expert_info(e.refused) end
    elseif requests[command] then
        ok, summary, problem = pcall(requests[command], body, payload, n)
    else
        item:add_proto_expert_info(e.unknown, "unknown command " .. command)
    end
    if not ok then
        problem, summary = "cannot dissect the payload: " .. tostring(summary), nil
    end
    if problem then mark(payload, name .. ": " .. problem) end

    local tail_item = be(item, f.tail, tvb, size - TAIL, TAIL)
    if tvb(size - TAIL, TAIL):uint() ~= TAIL_MARKER then
        mark(tail_item, string.format("tail marker 0x%08x is not 00 00 5A A5", tvb(size - TAIL, TAIL):uint()))
    end
    return finish(summary)
end

-- Bytes 2-3 give the whole frame's length; one below the minimum cannot frame
-- anything, so the rest of the segment becomes one malformed frame.
local function frame_length(tvb, pinfo, offset)
    local announced = tvb(offset + 2, 2):uint()
    if announced < OVERHEAD then return tvb:len() - offset end
    return announced
end

function vardex.dissector(tvb, pinfo, tree)
    dissect_tcp_pdus(tvb, tree, 4, frame_length, dissect_frame, true)
    return tvb:len()
end

local registered_port = nil

local function register()
    local tcp = DissectorTable.get("tcp.port")
    if registered_port then tcp:remove(registered_port, vardex) end
    registered_port = vardex.prefs.port
    tcp:add(registered_port, vardex)
end

function vardex.prefs_changed()
    register()
end

register()
