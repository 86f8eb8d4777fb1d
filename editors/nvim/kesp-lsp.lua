-- SPDX-License-Identifier: MIT
-- kesp-lsp in Neovim's built-in client (0.7 and later): one server for all
-- kesp files and YAML sources, so that a transform and its source, open
-- together, are checked together. Copy this file to
-- ~/.config/nvim/plugin/kesp-lsp.lua, or `dofile` it from init.lua.
-- vim.g.kesp_lsp_cmd, a list, starts another kesp-lsp than the one on PATH.
-- The filetype kesp comes from editors/vim/ftdetect/kesp.vim.
local client_id

local function attach(buffer)
  local client = client_id and vim.lsp.get_client_by_id(client_id)
  if not client or client.is_stopped() then
    client_id = vim.lsp.start_client({
      name = 'kesp-lsp',
      cmd = vim.g.kesp_lsp_cmd or { 'kesp-lsp' },
      root_dir = vim.fn.getcwd(),
    })
  end
  if client_id then vim.lsp.buf_attach_client(buffer, client_id) end
end

vim.api.nvim_create_autocmd('FileType', {
  pattern = { 'kesp', 'yaml' },
  callback = function(args) attach(args.buf) end,
})
