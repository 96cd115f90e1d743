// What the browser tests share: a loopback server for the built page,
// Debian's chromium, and a stand-in for the backend that the window shell
// would put under window.backend.
import { createServer } from 'node:http'
import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { extname, join, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

export const DIST = fileURLToPath(new URL('../dist/', import.meta.url))
export const ARTIFACTS = fileURLToPath(new URL('../test-artifacts/', import.meta.url))
const CHROMIUM = '/usr/bin/chromium'

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
}

// Serves dist the way the shell does: "/" is index.html, everything else a
// file below it. Records each path asked for.
export async function servePage() {
  if (!existsSync(join(DIST, 'index.html'))) throw new Error(`no built page in ${DIST}: run vite build first`)
  const requested = []
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname
    requested.push(path)
    const file = normalize(join(DIST, path === '/' ? 'index.html' : path))
    if (!file.startsWith(DIST)) {
      res.writeHead(403).end()
      return
    }
    try {
      const body = await readFile(file)
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body)
    } catch {
      res.writeHead(404).end()
    }
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const origin = `http://127.0.0.1:${server.address().port}`
  return { origin, requested, close: () => new Promise((resolve) => server.close(resolve)) }
}

export async function launchBrowser() {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: install Debian's chromium package`)
  const profile = await mkdtemp(join(tmpdir(), 'vostrelan-page-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 1100, height: 720 },
  })
  return {
    context,
    close: async () => {
      await context.close()
      await rm(profile, { recursive: true, force: true })
    },
  }
}

// Runs inside the page before its script: the ten operations with realistic
// answers, and the selection operation beside them.
export function installBackend() {
  const long = '一个非常非常长的文件名_季度财务报告_最终版_修订稿_请勿删除_'
  const browsers = [
    ['Chrome', true, 1284],
    ['Edge', true, 37],
    ['Firefox', true, 512],
    ['360安全浏览器', false, 0],
    ['360极速浏览器', false, 0],
    ['搜狗浏览器', true, 9],
    ['QQ浏览器', false, 0],
  ].map(([name, found, bookmarkCount]) => ({
    name,
    bookmarkPath: `C:\\Users\\张三\\AppData\\Local\\${name}\\User Data\\Default\\Bookmarks`,
    found,
    bookmarkCount,
    selected: true,
  }))
  const commonDirs = [
    ['Desktop', '桌面', '356.4 MB'],
    ['Documents', '文档', '1.5 GB'],
    ['Downloads', '下载', '12.0 GB'],
    ['Pictures', '图片', '未知'],
    ['Music', '音乐', '0 B'],
    ['Videos', '视频', '48.7 GB'],
  ].map(([dir, name, size]) => ({ path: `C:\\Users\\张三\\${dir}`, type: 'common', name, size, selected: false }))
  const drives = 'CDEFGHIJKL'.split('').map((letter, i) => ({
    letter,
    label: `${letter}:${[' (系统盘)', ' (本地磁盘)', ' (U盘)', ' (光驱)', ' (网络驱动器)'][i % 5]}`,
    type: ['fixed', 'fixed', 'usb', 'cdrom', 'remote'][i % 5],
    size: '476.9 GB',
    free: '120.5 GB',
  }))
  const custom = []
  let picks = 0
  const answer = (value) => new Promise((resolve) => setTimeout(() => resolve(structuredClone(value)), 5))
  window.__selections = []
  window.backend = {
    App: {
      GetBrowsers: () => answer(browsers),
      GetCommonDirs: () => answer(commonDirs),
      GetDrives: () => answer(drives),
      GetCustomPaths: () => answer(custom),
      AddCustomPath: (path) => {
        if (custom.some((c) => c.path === path)) return Promise.reject('该路径已添加')
        const name = path.split('\\').pop()
        custom.push({ path, type: 'custom', name, size: '2.3 MB', selected: true })
        return answer(null)
      },
      RemoveCustomPath: (index) => {
        custom.splice(index, 1)
        return answer(null)
      },
      // Files with short names deep down, folders with long names of their own.
      PickFile: () => answer(`D:\\资料\\项目文档\\2024年度\\第四季度\\归档\\${long}\\报告${++picks}.docx`),
      PickFolder: () => answer(`D:\\资料\\项目文档\\${long}目录${++picks}`),
      PickDestFolder: () => answer('E:\\备份'),
      StartBackup: (dest) =>
        answer({
          current: '备份完成: Vostrelan_20240615_142233.zip',
          percent: 100,
          total: 0,
          done: 0,
          finished: true,
          error: dest ? '' : 'no destination',
        }),
    },
    setSelected: (kind, key, selected) => {
      window.__selections.push([kind, key, selected])
      return answer(true)
    },
  }
}
