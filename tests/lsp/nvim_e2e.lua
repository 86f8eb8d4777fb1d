-- SPDX-License-Identifier: MIT
-- neovim's own language client, started by editors/nvim/kesp-lsp.lua,
-- driving kesp-lsp on a transform and its source: a slip's diagnostic at
-- its range, hover, definition into the source, a completion applied, the
-- quick fix applied and the diagnostic gone with it, shutdown and the
-- server's exit code. Run by nvim_e2e.sh, which passes KESP_LSP,
-- KESP_LSP_EDITORS (editors/), KESP_LSP_WORK (a folder holding site.kes
-- and site.yaml) and KESP_LSP_RESULT (where the verdict is written).
local server = os.getenv('KESP_LSP')
local editors = os.getenv('KESP_LSP_EDITORS')
local work = os.getenv('KESP_LSP_WORK')
local result_file = os.getenv('KESP_LSP_RESULT')
local failures = {}
local timeout = 10000

local function check(ok, what)
  if not ok then table.insert(failures, what) end
  return ok
end

local function finish()
  local out = io.open(result_file, 'w')
  if #failures == 0 then
    out:write('PASS\n')
  else
    for _, f in ipairs(failures) do out:write('FAIL: ' .. f .. '\n') end
  end
  out:close()
  vim.cmd('qall!')
end

local function run()
  -- The editor set-up as a user has it: kesp's filetype, and the snippet
  -- that starts the server; the test only learns the server's exit code.
  local exit_code
  local start_client = vim.lsp.start_client
  vim.lsp.start_client = function(config)
    config.on_exit = function(code) exit_code = code end
    return start_client(config)
  end
  vim.g.kesp_lsp_cmd = { server }
  vim.cmd('set runtimepath^=' .. editors .. '/vim')
  vim.cmd('filetype on')
  dofile(editors .. '/nvim/kesp-lsp.lua')

  vim.cmd('edit ' .. work .. '/site.kes')
  local buf = vim.api.nvim_get_current_buf()
  check(vim.bo[buf].filetype == 'kesp', 'site.kes is not of filetype kesp: ' .. vim.bo[buf].filetype)
  -- A client counts as the buffer's once it is initialized.
  vim.wait(timeout, function() return next(vim.lsp.buf_get_clients(buf)) ~= nil end, 10)
  local clients = vim.lsp.buf_get_clients(buf)
  local client_id = next(clients)
  if not check(client_id, 'no client attached to site.kes') then return end
  local client = clients[client_id]
  local uri = vim.uri_from_bufnr(buf)
  local source_uri = vim.uri_from_fname(work .. '/site.yaml')

  -- initialize: the capabilities the server says it has.
  check(vim.wait(timeout, function() return client.initialized end, 10), 'initialize did not finish')
  local caps = client.server_capabilities or client.resolved_capabilities
  check(caps ~= nil and (caps.hoverProvider or caps.hover), 'no hover capability: ' .. vim.inspect(caps))

  -- The slip and its diagnostic, at the word misspelled.
  local got = vim.wait(timeout, function() return #vim.diagnostic.get(buf) > 0 end, 10)
  if not check(got, 'no diagnostic for the misspelled kes-haed') then return end
  local diagnostics = vim.diagnostic.get(buf)
  check(#diagnostics == 1, 'one diagnostic expected: ' .. vim.inspect(diagnostics))
  local d = diagnostics[1]
  check(d.lnum == 1 and d.col == 0 and d.end_lnum == 1 and d.end_col == 8,
        'the diagnostic is not at kes-haed: ' .. vim.inspect(d))
  check(d.severity == vim.diagnostic.severity.WARN, 'not a warning: ' .. vim.inspect(d))
  check(d.source == 'kesp-check', 'source is not kesp-check: ' .. vim.inspect(d))
  local code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code)
  check(code == 'kes-name', 'code is not kes-name: ' .. vim.inspect(d))
  -- The diagnostic in the protocol's form, as the client's own code action
  -- request sends it.
  local lsp_diagnostic = vim.lsp.diagnostic.get_line_diagnostics(buf, 1)[1]

  -- Hover on a reserved key: its doc.
  local hover = client.request_sync('textDocument/hover',
    { textDocument = { uri = uri }, position = { line = 2, character = 3 } }, timeout, buf)
  local contents = hover and hover.result and hover.result.contents
  check(contents and contents.kind == 'markdown' and contents.value:find('kes-hash', 1, true),
        'hover on kes-hash: ' .. vim.inspect(hover))

  -- Definition: a per-key entry leads to the source key it matches.
  local def = client.request_sync('textDocument/definition',
    { textDocument = { uri = uri }, position = { line = 9, character = 11 } }, timeout, buf)
  local places = def and def.result or {}
  check(#places == 2 and places[1].uri == source_uri and places[1].range.start.line == 2
        and places[2].range.start.line == 3,
        'definition of host: ' .. vim.inspect(def))

  -- Completion of a source key half typed, applied as the server edits it.
  vim.api.nvim_buf_set_lines(buf, 3, 3, true, { '  se' })
  local completion = client.request_sync('textDocument/completion',
    { textDocument = { uri = uri }, position = { line = 3, character = 4 } }, timeout, buf)
  local items = completion and completion.result and (completion.result.items or completion.result) or {}
  local servers
  for _, item in ipairs(items) do
    if item.label == 'servers' then servers = item end
  end
  if check(servers and servers.textEdit, 'no completion servers: ' .. vim.inspect(completion)) then
    vim.lsp.util.apply_text_edits({ servers.textEdit }, buf, 'utf-16')
    local line = vim.api.nvim_buf_get_lines(buf, 3, 4, true)[1]
    check(line == '  servers:', 'the completion made ' .. vim.inspect(line))
  end
  vim.api.nvim_buf_set_lines(buf, 3, 4, true, {})

  -- The quick fix, applied: the change clears the diagnostic.
  local actions = client.request_sync('textDocument/codeAction', {
    textDocument = { uri = uri },
    range = lsp_diagnostic.range,
    context = { diagnostics = { lsp_diagnostic } },
  }, timeout, buf)
  local action = actions and actions.result and actions.result[1]
  if check(action and action.edit, 'no quick fix: ' .. vim.inspect(actions)) then
    vim.lsp.util.apply_workspace_edit(action.edit, 'utf-16')
    local line = vim.api.nvim_buf_get_lines(buf, 1, 2, true)[1]
    check(line == 'kes-head: begin', 'the quick fix made ' .. vim.inspect(line))
    check(vim.wait(timeout, function() return #vim.diagnostic.get(buf) == 0 end, 10),
          'the diagnostic stayed after the fix: ' .. vim.inspect(vim.diagnostic.get(buf)))
  end

  -- A new slip typed: its diagnostic comes back on its line.
  vim.api.nvim_buf_set_lines(buf, 1, 1, true, { 'kes-fot: end' })
  check(vim.wait(timeout, function()
    local now = vim.diagnostic.get(buf)
    return #now == 1 and now[1].lnum == 1
  end, 10), 'no diagnostic for kes-fot: ' .. vim.inspect(vim.diagnostic.get(buf)))

  -- The source opened too is served by the same server.
  vim.cmd('split ' .. work .. '/site.yaml')
  local source_buf = vim.api.nvim_get_current_buf()
  check(vim.lsp.buf_get_clients(source_buf)[client_id] ~= nil and #vim.lsp.get_active_clients() == 1,
        'site.yaml is not served by the same client: ' .. vim.inspect(vim.tbl_keys(vim.lsp.buf_get_clients(source_buf))))

  -- shutdown, then exit: the server ends with 0.
  vim.lsp.stop_client(client_id)
  check(vim.wait(timeout, function() return exit_code ~= nil end, 10), 'the server did not exit')
  check(exit_code == 0, 'exit code ' .. tostring(exit_code) .. ', not 0')
end

local ok, err = pcall(run)
check(ok, 'the script failed: ' .. tostring(err))
finish()
