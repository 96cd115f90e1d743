// The line under the current item while a run works: bytes done of the
// total, the speed and the time left ("312.4 MB / 600.0 MB · 41.2 MB/s ·
// 剩余 7 秒"), or the verification's own percent once the archive is written.
import { formatByteTotal } from './sizes.js'

// Before a second has passed the average speed mostly measures the run's
// set-up, and a time left from it would jump about.
const MIN_SECONDS_FOR_SPEED = 1

export const isVerifying = (current) => String(current ?? '').startsWith('校验中')

export function formatSpeed(bytesPerSecond) {
  return `${formatByteTotal(Math.round(bytesPerSecond))}/s`
}

// Rounded up: "0 秒" while bytes remain would be wrong.
export function formatTimeLeft(seconds) {
  const s = Math.ceil(seconds)
  if (s < 60) return `${s} 秒`
  if (s < 3600) return `${Math.floor(s / 60)} 分 ${s % 60} 秒`
  return `${Math.floor(s / 3600)} 小时 ${Math.floor((s % 3600) / 60)} 分`
}

const count = (value) => Math.max(0, Number(value) || 0)

export function liveDetail(status, secondsSinceStart) {
  if (isVerifying(status.current)) return `已校验 ${Math.min(100, Math.floor(count(status.percent)))}%`
  const done = count(status.bytesDone)
  const total = count(status.bytesTotal)
  if (total === 0) return ''
  const pieces = [`${formatByteTotal(done)} / ${formatByteTotal(total)}`]
  if (secondsSinceStart >= MIN_SECONDS_FOR_SPEED && done > 0) {
    const speed = done / secondsSinceStart
    pieces.push(formatSpeed(speed))
    if (total > done) pieces.push(`剩余 ${formatTimeLeft((total - done) / speed)}`)
  }
  return pieces.join(' · ')
}
