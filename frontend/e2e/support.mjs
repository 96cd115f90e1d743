// What the browser tests share: a loopback server for the built page,
// Debian's chromium, and a stand-in for the backend that the window shell
// would put under window.backend.
import { after, before } from 'node:test'
import { createServer } from 'node:http'
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises'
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
// answers, and the selection operation beside them. With liveRun the shell
// also has the run's status channel and its cancelling. With settings (the
// values the settings file starts with, e.g. { keepLast: 2 }) it has the
// calls of "保留最近 N 个备份" and "完整备份", and the live run's destination
// holds earlier archives that a kept number removes.
export function installBackend({ liveRun = false, runUnderWay = false, settings = null } = {}) {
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
  // "保留最近 N 个备份" and "完整备份": the settings outlive a reload of the page as the settings
  // file outlives a start (in the tab's session storage, seeded once), each run is recorded with
  // the options it started under, and its destination holds four earlier archives, oldest first,
  // of which another program holds one open.
  function keptOptions(initial) {
    const KEY = 'vostrelan-test-settings'
    if (sessionStorage.getItem(KEY) === null) sessionStorage.setItem(KEY, JSON.stringify({ keepLast: 0, ...initial }))
    const keepLast = () => JSON.parse(sessionStorage.getItem(KEY)).keepLast
    let fullBackup = false
    window.__optionCalls = []
    window.__starts = []
    window.backend.keepLast = () => answer(keepLast())
    window.backend.setKeepLast = (count) => {
      window.__optionCalls.push(['setKeepLast', count])
      const kept = Number.isInteger(count) && count >= 0 && count <= 1000 ? count : 0
      sessionStorage.setItem(KEY, JSON.stringify({ keepLast: kept }))
      return answer(kept)
    }
    window.backend.setFullBackup = (full) => {
      window.__optionCalls.push(['setFullBackup', full])
      fullBackup = full
      return answer(null)
    }
    const earlier = ['Vostrelan_2024-06-11_2100.zip', 'Vostrelan_2024-06-12_2100.zip', 'Vostrelan_2024-06-13_2100.zip', 'Vostrelan_2024-06-14_2100.zip']
    const held = 'Vostrelan_2024-06-12_2100.zip'
    return {
      started: (dest) => window.__starts.push({ dest, keepLast: keepLast(), fullBackup }),
      // The archives beyond the number kept, the one just written among those kept.
      prune: (written) => {
        if (!earlier.includes(written)) earlier.push(written)
        const old = keepLast() > 0 ? earlier.splice(0, Math.max(0, earlier.length - keepLast())) : []
        earlier.unshift(...old.filter((name) => name === held))
        return {
          removedArchives: old.filter((name) => name !== held),
          unremovedArchives: old
            .filter((name) => name === held)
            .map((name) => ({ path: `E:\\备份\\${name}`, reason: '另一个程序正在使用此文件，进程无法访问。' })),
        }
      },
    }
  }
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
      StartBackup: (dest) => {
        options?.started(dest)
        return answer({
          current: '备份完成: Vostrelan_20240615_142233.zip',
          percent: 100,
          total: 0,
          done: 0,
          finished: true,
          error: dest ? '' : 'no destination',
        })
      },
    },
    setSelected: (kind, key, selected) => {
      window.__selections.push([kind, key, selected])
      return answer(true)
    },
    // As a current shell does: the page then shows its option for files only in the cloud.
    setIncludeCloudFiles: (include) => {
      window.__cloudFiles = include
      return answer(null)
    },
  }
  const options = settings ? keptOptions(settings) : null
  if (!liveRun) return

  // A run of 600 MB over seven items: a status every 100 ms, one of them
  // with a lower percent than the one before, a pause at tick PAUSE_AT until
  // the test calls window.__resumeRun(), five verification statuses, then
  // the last status with eight left-out items and the final record.
  const TOTAL = 600 * 1024 * 1024
  const TICKS = 40
  const PAUSE_AT = 21
  const items = ['Chrome 书签', 'Edge 书签', 'Firefox 书签', '搜狗浏览器 书签', '桌面', '文档', '报告1.docx']
  const leftOut = [
    [`C:\\Users\\张三\\AppData\\Local\\Microsoft\\Outlook\\${long}邮件存档.ost`, '文件被占用'],
    ['C:\\Users\\张三\\Documents\\私密', '拒绝访问'],
    [`C:\\Users\\张三\\Downloads\\${long}${long}安装包.exe`, '路径过长'],
    ['C:\\Users\\张三\\Desktop\\临时.tmp', '文件在备份时被删除'],
    ['C:\\Users\\张三\\Videos\\外接硬盘上的录像', '读取失败: 设备未就绪，请检查外接硬盘是否已连接'],
    ['C:\\Users\\张三\\Pictures\\2024\\春节.heic', '拒绝访问'],
    ['C:\\Users\\张三\\Music\\播放列表.m3u', '文件被占用'],
    ['C:\\Users\\张三\\Documents\\数据库.mdb', '文件被占用'],
  ].map(([path, reason]) => ({ path, reason }))
  const listeners = new Set()
  const emit = (fields) => {
    const status = { current: '', percent: 0, bytesDone: 0, bytesTotal: TOTAL, finished: false, error: '', leftOut: [], archivePath: '', ...fields }
    for (const fn of listeners) fn(structuredClone(status))
  }
  let stopRun = null
  // A run that worked before the page started (a reload): the backend gives it with its first
  // three rows, then its statuses go on, each with only its new rows, to its end.
  if (runUnderWay) {
    window.backend.currentRun = () => {
      let tick = 0
      const timer = setInterval(() => {
        tick += 1
        if (tick <= 5) {
          emit({ current: '[6/7] 文档', percent: 40 + tick * 10, bytesDone: TOTAL / 2, leftOutFrom: 2 + tick, leftOut: [leftOut[2 + tick]] })
        } else {
          clearInterval(timer)
          const name = 'Vostrelan_20240615_142233.zip'
          emit({ current: `备份完成: ${name}`, percent: 100, bytesDone: TOTAL, finished: true, leftOutFrom: 8, leftOut: [], archivePath: `E:\\备份\\${name}` })
        }
      }, 150)
      return answer({ current: '[5/7] 桌面', percent: 40, bytesDone: TOTAL / 3, bytesTotal: TOTAL, finished: false, error: '', leftOutFrom: 0, leftOut: leftOut.slice(0, 3), archivePath: '' })
    }
  }
  window.backend.onRunStatus = (fn) => {
    listeners.add(fn)
    return () => listeners.delete(fn)
  }
  window.backend.cancelBackup = () => {
    stopRun?.()
    return answer(null)
  }
  window.backend.App.StartBackup = (dest) => {
    options?.started(dest)
    return new Promise((resolve) => {
      let tick = 0
      window.__runPaused = false
      window.__resumeRun = () => {
        window.__runPaused = false
      }
      const end = (last, record) => {
        clearInterval(timer)
        emit({ ...last, finished: true })
        setTimeout(() => resolve(record), 20)
      }
      const timer = setInterval(() => {
        if (window.__runPaused) return
        tick += 1
        if (tick <= TICKS) {
          const bytesDone = Math.round((TOTAL * tick) / TICKS)
          const item = Math.min(items.length - 1, Math.floor((tick / TICKS) * items.length))
          const percent = Math.floor((tick / TICKS) * 100) - (tick === 12 ? 8 : 0)
          emit({ current: `[${item + 1}/${items.length}] ${items[item]}`, percent, bytesDone })
          if (tick === PAUSE_AT) window.__runPaused = true
        } else if (tick <= TICKS + 5) {
          emit({ current: '校验中...', percent: (tick - TICKS) * 20, bytesDone: TOTAL })
        } else {
          const name = 'Vostrelan_20240615_142233.zip'
          end(
            { current: '校验中...', percent: 100, bytesDone: TOTAL, leftOut, archivePath: `E:\\备份\\${name}`, ...options?.prune(name) },
            { current: `备份完成: ${name}`, percent: 100, total: 0, done: 0, finished: true, error: '' },
          )
        }
      }, 100)
      // The shell stops within half a second of being asked.
      stopRun = () => {
        clearInterval(timer)
        setTimeout(() => end({ error: '备份已取消' }, { current: '', percent: 0, total: 0, done: 0, finished: true, error: '备份已取消' }), 300)
      }
    })
  }
}

// Runs inside the page: elements of the right panel that stick out of its
// padding box, or spill text past their own width, and whether the document
// fits its window. Rows inside a scrolling list are the list's to show.
export function overflowReport(selector = '.right-panel') {
  const panel = document.querySelector(selector)
  const style = getComputedStyle(panel)
  const bounds = panel.getBoundingClientRect()
  const inner = {
    left: bounds.left + parseFloat(style.paddingLeft),
    right: bounds.right - parseFloat(style.paddingRight),
    top: bounds.top + parseFloat(style.paddingTop),
    bottom: bounds.bottom - parseFloat(style.paddingBottom),
  }
  const outside = []
  const spilling = []
  for (const el of panel.querySelectorAll('*')) {
    if (el.parentElement.closest('.drive-list, .left-out-list')) continue
    const box = el.getBoundingClientRect()
    if (box.width === 0 && box.height === 0) continue
    const name = `${el.tagName.toLowerCase()}.${el.className}`
    if (box.left < inner.left - 1 || box.right > inner.right + 1 || box.top < inner.top - 1 || box.bottom > inner.bottom + 1) {
      outside.push(name)
    }
    if (getComputedStyle(el).overflowX === 'visible' && el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0) {
      spilling.push(name)
    }
  }
  const root = document.scrollingElement
  return { rootFits: root.scrollHeight <= root.clientHeight && root.scrollWidth <= root.clientWidth, outside, spilling }
}

// The page served and one browser for a whole test file, with the artifacts folder made:
// started before its first test and closed after its last.
export function useServedPage() {
  const served = { server: null, browser: null }
  before(async () => {
    served.server = await servePage()
    served.browser = await launchBrowser()
    await mkdir(ARTIFACTS, { recursive: true })
  })
  after(async () => {
    await served.browser?.close()
    await served.server?.close()
  })
  return served
}
