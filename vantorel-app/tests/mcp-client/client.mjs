// Drives the agent tool server through the official MCP client over stdio and prints what it saw
// as one JSON object.
//
// node client.mjs <installed package folder> <vantorel-native> <catalog> <photo id> <export folder>

import { createRequire } from 'node:module';
import { join } from 'node:path';

const [tree, server, catalog, photoId, folder] = process.argv.slice(2);
const require = createRequire(join(tree, 'package.json'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const client = new Client({ name: 'vantorel-test-client', version: '1.0.0' });
const transport = new StdioClientTransport({
  command: server,
  args: ['--catalog', catalog, 'cli', 'mcp'],
  stderr: 'inherit',
});
await client.connect(transport);

const id = Number(photoId);
const { tools } = await client.listTools();
const call = async (name, args) => {
  const result = await client.callTool({ name, arguments: args });
  return { text: result.content[0].text, isError: result.isError === true };
};
const report = {
  server: client.getServerVersion(),
  instructions: client.getInstructions(),
  tools: tools.map((t) => t.name),
  exportSchema: tools.find((t) => t.name === 'export_photo').inputSchema,
  list: await call('list_photos', {}),
  set: await call('set_recipe', { id, recipe: { edits: [{ tool: 'light', params: { exposure: 1 } }] } }),
  recipe: await call('get_recipe', { id }),
  export: await call('export_photo', { id, folder, format: 'png', long_edge: 64 }),
  again: await call('export_photo', { id, folder, format: 'png', long_edge: 64 }),
  badId: await call('get_photo', { id: 0 }),
};
await client.close();
process.stdout.write(JSON.stringify(report) + '\n');
